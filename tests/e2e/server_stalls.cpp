#include "server_stalls.hpp"

#include "halvorine/core/base/real_time_priority.hpp"

#include <memory>
#include <pulse/pulseaudio.h>

namespace halvorine::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto interval = 5ms;
constexpr auto longest = 10ms;

struct LoopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextEnd {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

} // namespace

ServerStalls::ServerStalls(std::string server) : server_(std::move(server)), thread_([this] { run(); }) {}

ServerStalls::~ServerStalls() {
    stop_ = true;
    thread_.join();
}

std::vector<ServerStalls::Stall> ServerStalls::stalls() const {
    std::lock_guard lock(mutex_);
    return stalls_;
}

void ServerStalls::run() {
    askRealTimePriority();
    const std::unique_ptr<pa_mainloop, LoopFree> loop(pa_mainloop_new());
    const std::unique_ptr<pa_context, ContextEnd> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "halvorine-test-stall-probe"));
    if (pa_context_connect(context.get(), server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return;
    }
    // One turn of the loop, waiting for 10 ms at most, so that the end is
    // seen however long the server takes. False once the connection is
    // lost.
    const auto turn = [&] {
        if (pa_mainloop_prepare(loop.get(), 10000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0) {
            return false;
        }
        const pa_context_state_t state = pa_context_get_state(context.get());
        return state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED;
    };
    while (!stop_ && pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        if (!turn()) {
            return;
        }
    }
    asking_ = true;
    while (!stop_) {
        bool answered = false;
        const auto asked = Clock::now();
        pa_operation* operation = pa_context_get_server_info(
            context.get(),
            [](pa_context*, const pa_server_info*, void* flag) { *static_cast<bool*>(flag) = true; },
            &answered);
        while (!answered && !stop_) {
            if (!turn()) {
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
                return;
            }
        }
        if (!answered) {
            pa_operation_cancel(operation);
        }
        pa_operation_unref(operation);
        const auto now = Clock::now();
        if (answered && now - asked > longest) {
            std::lock_guard lock(mutex_);
            stalls_.push_back({asked, now});
        }
        std::this_thread::sleep_until(asked + interval);
    }
}

} // namespace halvorine::testing
