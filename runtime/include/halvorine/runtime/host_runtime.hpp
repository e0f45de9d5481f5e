#pragma once

#include "halvorine/core/wire/wire.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Declared, not included: Asio is far too heavy for the programs' headers.
namespace asio {
class io_context;
}

namespace halvorine {

class Executor;
class HostModel;
class SettingsStore;

struct HostRuntimeOptions {
    // Where paired phones connect; 0 takes any free port (tests).
    std::uint16_t sessionPort = Wire::port;
    // Each phone's video report goes to the journal (programLog); with this
    // also to standard error.
    bool verbose = false;
};

// The host engine as the programs run it, the window's and the headless one
// alike: the engine executor on a thread of its own, the network context its
// listeners and phones work on, the microphone's queues, the settings file
// and the one HostModel over the Linux adapters. It is made and ended on one
// thread, the program's main thread.
//
// Ending goes in the one order that lets nothing post to what is gone: the
// model shuts down and goes on the engine thread, the engine thread ends, then
// the microphone's threads, then the network context, then the engine
// context its peers post to.
class HostRuntime {
  public:
    // The X window property that keeps a window out of every captured frame:
    // the application sets it on its own windows.
    static std::string_view captureExclusionProperty();

    // Starts the engine thread; the model comes with create().
    explicit HostRuntime(HostRuntimeOptions options = {});
    // Ends hosting, as stop() then wait() do, if that has not happened yet.
    ~HostRuntime();
    HostRuntime(const HostRuntime&) = delete;
    HostRuntime& operator=(const HostRuntime&) = delete;

    // The store the model reads and writes, shared with the windows.
    std::shared_ptr<SettingsStore> settings() const;
    // The executor the model lives on.
    std::shared_ptr<Executor> engine() const;
    // The engine thread's context, for a program's own waits on it (signals,
    // standard input): their handlers run beside the model and may call it.
    // The engine thread ends only once nothing waits on it any more, so a
    // program cancels its own waits when it stops the runtime.
    asio::io_context& context();

    // Makes the model on the engine thread and hands it to `made` there,
    // before any other engine work can see it; returns once `made` has run,
    // and throws what making the model threw. The runtime owns the model:
    // keep it weakly, it goes when hosting ends. Once only. False, with no
    // model made and `made` not called, when stop() came first (a signal
    // at the program's start).
    bool create(std::function<void(const std::shared_ptr<HostModel>& model)> made);

    // Ends hosting from any thread: the model shuts down, unless `shutDown`
    // says it already has (through the window's controller), and goes; the
    // engine thread then ends once nothing else waits on its context. Only
    // the first call counts.
    void stop(bool shutDown = false);
    // Main thread: blocks until the engine thread has ended, then lets the
    // microphone's threads and the network context go.
    void wait();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace halvorine
