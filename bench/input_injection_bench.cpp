// How long the phone's input takes from the input controller to an X client:
// each iteration hands one action to the controller, which posts it through
// XTEST, and waits until a window of our own over the whole screen receives
// the event. p50_us and p99_us are the median and the 99th percentile of
// those times, in microseconds; a thousand moves make one run, as a phone
// replaying a stroke would send them.
//
// Needs an X server: run it as `scripts/test-services bench/bench_input_injection`
// from the build folder, or on a desktop with DISPLAY set.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/input/input_controller.hpp"
#include "halvorine/platform/xtest_input_poster.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

// A client that records when motion and key presses arrive, on a thread
// and a connection of its own.
class ArrivalWatch {
  public:
    ArrivalWatch() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                                               XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width_, height_, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        // Focus only goes to a window on screen.
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped) {
                break;
            }
        }
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        ready_ = true;
        thread_ = std::thread([this] { run(); });
    }

    ~ArrivalWatch() {
        if (thread_.joinable()) {
            // Destroying the window wakes the thread with its last event.
            stopping_ = true;
            xcb_destroy_window(connection_, window_);
            xcb_flush(connection_);
            thread_.join();
        }
        xcb_disconnect(connection_);
    }

    bool ready() const { return ready_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The arrival of the next event after `seen` of them; none when nothing
    // came within a second (the server is gone).
    std::optional<Clock::time_point> next(std::uint64_t seen) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(1), [&] { return count_ > seen; })) {
            return std::nullopt;
        }
        return last_;
    }
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    void run() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const Clock::time_point at = Clock::now();
            const std::uint8_t type = event->response_type & 0x7f;
            std::free(event);
            if (type == XCB_MOTION_NOTIFY || type == XCB_KEY_PRESS) {
                std::lock_guard lock(mutex_);
                ++count_;
                last_ = at;
                arrived_.notify_all();
            } else if (type == XCB_DESTROY_NOTIFY && stopping_) {
                return;
            }
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool ready_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::uint64_t count_ = 0;
    Clock::time_point last_;
};

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    auto at = [&](double q) {
        return microseconds[std::min(microseconds.size() - 1,
                                     static_cast<std::size_t>(q * microseconds.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Runs `action(i)` once per iteration and times it to the event it causes.
template <class Action> void timeToArrival(benchmark::State& state, Action action) {
    // An X server started without -noreset resets when its last client
    // leaves, and refuses connections meanwhile: one connection held for the
    // whole process keeps it up between the benchmarks.
    static xcb_connection_t* const keepsTheServerUp = xcb_connect(nullptr, nullptr);
    benchmark::DoNotOptimize(keepsTheServerUp);
    ArrivalWatch watch;
    if (!watch.ready()) {
        state.SkipWithError("no X display: run under scripts/test-services");
        return;
    }
    ManualContext context;
    auto desktop = std::make_shared<XTestInputPoster>();
    InputController input(desktop, context.makeExecutor());
    input.setCapturedDisplay(0,
                             {0, 0, static_cast<double>(watch.width()), static_cast<double>(watch.height())});
    std::vector<double> microseconds;
    std::uint64_t i = 0;
    for (auto _ : state) {
        const std::uint64_t seen = watch.count();
        const Clock::time_point sent = Clock::now();
        action(input, i++);
        const auto arrived = watch.next(seen);
        if (!arrived) {
            state.SkipWithError("an event never arrived");
            break;
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(*arrived - sent).count());
    }
    input.releaseAll();
    reportPercentiles(state, microseconds);
}

// Back and forth by a pixel, so that every move is a real one.
void BM_MoveToMotionEvent(benchmark::State& state) {
    timeToArrival(state, [](InputController& input, std::uint64_t i) {
        input.handle(RemoteInput{RemoteInput::Action::move, i % 2 == 0 ? 1.0 : -1.0, 0, "", {}});
    });
}
BENCHMARK(BM_MoveToMotionEvent)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Characters from a set larger than the spare keys, so some of them rebind a
// key code first.
void BM_TypeCharacterToKeyPress(benchmark::State& state) {
    const std::vector<std::string> characters = {
        "a", "\xC3\xA9", "\xED\x95\x9C", "\xF0\x9F\x91\x8D", "z", "1", "b", "c", "d", "e", "f", "g", "h", "i",
        "j", "k"};
    timeToArrival(state, [&characters](InputController& input, std::uint64_t i) {
        input.handle(RemoteInput{RemoteInput::Action::text, 0, 0, characters[i % characters.size()], {}});
    });
}
BENCHMARK(BM_TypeCharacterToKeyPress)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
