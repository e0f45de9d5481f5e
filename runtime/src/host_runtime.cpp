#include "halvorine/runtime/host_runtime.hpp"

#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/platform/json_settings_store.hpp"
#include "halvorine/platform/x11_display_capture.hpp"
#include "halvorine/runtime/program_log.hpp"
#include "linux_host_services.hpp"

#include <asio.hpp>
#include <atomic>
#include <exception>
#include <future>
#include <optional>
#include <pthread.h>
#include <thread>

namespace halvorine {

// Destroyed in reverse order: the microphone's threads, then the network
// context, then the engine context its peers post to. The model has gone on
// the engine thread before any of them.
struct HostRuntime::Parts {
    HostRuntimeOptions options;
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
    std::shared_ptr<Executor> engine = AsioExecutor::onContext(context);
    std::shared_ptr<SettingsStore> settings = std::make_shared<JsonSettingsStore>();
    std::unique_ptr<NetworkContext> network = std::make_unique<NetworkContext>();
    // Work that must not hold up the engine thread: the microphone's output,
    // and asking the sound server whether it is there.
    std::shared_ptr<ThreadExecutor> microphoneQueue = std::make_shared<ThreadExecutor>("hv-microphone");
    std::shared_ptr<ThreadExecutor> microphoneProbe = std::make_shared<ThreadExecutor>("hv-mic-probe");
    // Every read and write of the paired devices: a keyring may be slow to
    // answer, or wait for the user to unlock it, and no phone waits with it.
    std::shared_ptr<ThreadExecutor> secretsQueue = std::make_shared<ThreadExecutor>("hv-secrets");
    // Engine thread only.
    std::shared_ptr<HostModel> model;
    std::atomic<bool> stopping = false;
    std::thread thread;
};

std::string_view HostRuntime::captureExclusionProperty() {
    return x11CaptureExclusionProperty;
}

HostRuntime::HostRuntime(HostRuntimeOptions options) : parts_(std::make_unique<Parts>()) {
    parts_->options = options;
    parts_->thread = std::thread([parts = parts_.get()] {
        pthread_setname_np(pthread_self(), "hv-engine");
        parts->context.run();
    });
}

HostRuntime::~HostRuntime() {
    stop();
    wait();
}

std::shared_ptr<SettingsStore> HostRuntime::settings() const {
    return parts_->settings;
}

std::shared_ptr<Executor> HostRuntime::engine() const {
    return parts_->engine;
}

asio::io_context& HostRuntime::context() {
    return parts_->context;
}

bool HostRuntime::create(std::function<void(const std::shared_ptr<HostModel>& model)> made) {
    Parts* parts = parts_.get();
    const auto engineThread = parts->thread.get_id();
    std::promise<bool> done;
    parts->engine->post([&] {
        // A stop asked for before this ran has found no model to shut down
        // and is letting the engine go: a model made now would start and be
        // dropped without ever shutting down. A stop asked for from here on
        // runs after this and finds the model.
        if (parts->stopping) {
            done.set_value(false);
            return;
        }
        try {
            parts->model = HostModel::create(
                linuxHostServices(*parts->network, parts->engine, parts->settings), parts->engine,
                {.sessionPort = parts->options.sessionPort,
                 .videoLog = [verbose = parts->options.verbose](
                                 const std::string& line) { programLog("VideoPerformance", line, verbose); },
                 // Every entry checks where it runs: a call from another
                 // thread stops the process instead of racing.
                 .onEngineThread = [engineThread] { return std::this_thread::get_id() == engineThread; },
                 .microphoneQueue = parts->microphoneQueue,
                 .microphoneProbe = parts->microphoneProbe,
                 .secretsQueue = parts->secretsQueue});
            made(parts->model);
            done.set_value(true);
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    return done.get_future().get();
}

void HostRuntime::stop(bool shutDown) {
    Parts* parts = parts_.get();
    if (parts->stopping.exchange(true)) {
        return;
    }
    parts->engine->post([parts, shutDown] {
        auto finish = [parts] {
            // Posted: the model may still be on the stack of the call that
            // ends.
            asio::post(parts->context, [parts] {
                parts->model.reset();
                parts->work.reset();
            });
        };
        if (parts->model && !shutDown) {
            parts->model->shutdown(finish);
        } else {
            finish();
        }
    });
}

void HostRuntime::wait() {
    Parts* parts = parts_.get();
    if (parts->thread.joinable()) {
        parts->thread.join();
    }
    parts->microphoneQueue.reset();
    parts->microphoneProbe.reset();
    parts->secretsQueue.reset();
    parts->network.reset();
}

} // namespace halvorine
