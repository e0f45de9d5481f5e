#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"

#include <asio.hpp>
#include <chrono>
#include <memory>

namespace halvorine::testing {

// The engine thread of a loopback test is the test's own thread, driving an
// Asio context; connections and peers work on the network context's
// threads. Derived fixtures declare their listeners and peers after this
// base, so those go first and the contexts last.
class LoopbackEngine {
  protected:
    asio::io_context engine;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(engine);
    std::shared_ptr<Executor> engineExecutor = AsioExecutor::onContext(engine);
    NetworkContext network{2};

    // Drives the engine context until `done` holds, or fails after `limit`.
    template <class Done> bool runUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            engine.poll();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            engine.run_for(std::chrono::milliseconds(5));
        }
    }
};

} // namespace halvorine::testing
