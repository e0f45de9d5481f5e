#include "host_controller_runtime.hpp"

#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/platform/json_settings_store.hpp"
#include "halvorine/platform/linux_host_services.hpp"
#include "halvorine/ui/host/host_controller_engine.hpp"
#include "halvorine/ui/host/host_types.hpp"

#include <asio.hpp>
#include <future>
#include <optional>
#include <thread>

namespace halvorine::ui {

// Destroyed in reverse order: the model first (on the engine thread), then
// the microphone's threads, then the network context, then the engine
// context its peers post to.
struct HostRuntime::Parts {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
    std::shared_ptr<Executor> engine = AsioExecutor::onContext(context);
    std::shared_ptr<SettingsStore> settings = std::make_shared<JsonSettingsStore>();
    std::unique_ptr<NetworkContext> network = std::make_unique<NetworkContext>();
    // Work that must not hold up the engine thread: the microphone's output,
    // and asking the sound server whether it is there.
    std::shared_ptr<ThreadExecutor> microphoneQueue = std::make_shared<ThreadExecutor>("hv-microphone");
    std::shared_ptr<ThreadExecutor> microphoneProbe = std::make_shared<ThreadExecutor>("hv-mic-probe");
    // Engine thread only.
    std::shared_ptr<HostModel> model;
    std::optional<std::uint16_t> sessionPort;
    std::thread thread;
    bool released = false;
};

HostRuntime::HostRuntime(std::optional<std::uint16_t> sessionPort) : parts_(std::make_unique<Parts>()) {
    parts_->sessionPort = sessionPort;
    parts_->thread = std::thread([parts = parts_.get()] { parts->context.run(); });
}

HostRuntime::~HostRuntime() {
    release(false);
}

std::shared_ptr<SettingsStore> HostRuntime::settings() const {
    return parts_->settings;
}

std::shared_ptr<Executor> HostRuntime::engine() const {
    return parts_->engine;
}

void HostRuntime::attach(EngineHostController& controller) {
    Parts* parts = parts_.get();
    const auto engineThread = parts->thread.get_id();
    std::promise<void> made;
    parts->engine->post([&] {
        HostModelOptions config{
            // Every entry checks where it runs: a call from the GUI thread
            // stops the process instead of racing.
            .onEngineThread = [engineThread] { return std::this_thread::get_id() == engineThread; },
            .microphoneQueue = parts->microphoneQueue,
            .microphoneProbe = parts->microphoneProbe};
        if (parts->sessionPort) {
            config.sessionPort = *parts->sessionPort;
        }
        parts->model = HostModel::create(linuxHostServices(*parts->network, parts->engine, parts->settings),
                                         parts->engine, config);
        controller.attach(parts->model);
        made.set_value();
    });
    made.get_future().wait();
}

void HostRuntime::release(bool shutDown) {
    Parts* parts = parts_.get();
    if (parts->released) {
        return;
    }
    parts->released = true;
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
    parts->thread.join();
    parts->microphoneQueue.reset();
    parts->microphoneProbe.reset();
    parts->network.reset();
}

HostWindowSide::HostWindowSide(HostRuntime& runtime)
    : settings(runtime.settings()), look(settings), controller(runtime.engine()) {
    runtime.attach(controller);
    controller.pull();
    look.install(engine);
    registerHostTypes();
}

} // namespace halvorine::ui
