#pragma once

#include "halvorine/engine/ports/settings_store.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace halvorine {
class Executor;
}

namespace halvorine::ui {

class EngineHostController;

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

} // namespace halvorine::ui
