#pragma once

#include "halvorine/engine/ports/settings_store.hpp"
#include "halvorine/ui/host/host_controller_engine.hpp"
#include "halvorine/ui/host/host_controller_settings.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/shared/shared_look.hpp"

#include <QQmlEngine>
#include <cstdint>
#include <memory>
#include <optional>

namespace halvorine {
class Executor;
}

namespace halvorine::ui {

// The host engine as the application runs it: its executor on a thread of
// its own, the network context for the listeners and phones, the
// microphone's queues, the settings file shared with the windows, and the
// one HostModel over the Linux adapters.
class HostRuntime {
  public:
    // Starts the engine thread; the model comes with attach(). Sessions are
    // heard on the product's port unless `sessionPort` says otherwise (0:
    // any free port, for tests).
    explicit HostRuntime(std::optional<std::uint16_t> sessionPort = std::nullopt);
    // Ends hosting (as release() does) if that has not happened yet.
    ~HostRuntime();
    HostRuntime(const HostRuntime&) = delete;
    HostRuntime& operator=(const HostRuntime&) = delete;

    std::shared_ptr<SettingsStore> settings() const;
    std::shared_ptr<Executor> engine() const;

    // Makes the model on the engine thread and hands it to `controller`.
    void attach(EngineHostController& controller);
    // Blocks until the model is gone and the engine thread has ended. The
    // model is shut down first unless `shutDown` says that already happened
    // (through the controller).
    void release(bool shutDown);

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// What the windows stand on over a running engine, made in the order each
// needs the one before: the settings over the engine's store, the shared
// look, the controller attached to the model with its first state already
// taken (the first window decides from it which face to show), the
// presentation flags, and a QML engine with the look and the host's types
// installed.
struct HostWindowSide {
    explicit HostWindowSide(HostRuntime& runtime);

    StoreUiSettings settings;
    SharedLook look;
    EngineHostController controller;
    HostPresentation presentation;
    QQmlEngine engine;
};

} // namespace halvorine::ui
