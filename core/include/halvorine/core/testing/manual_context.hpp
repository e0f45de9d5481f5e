#pragma once

#include "halvorine/core/base/executor.hpp"

#include <cstddef>
#include <memory>

namespace halvorine {

// A single-threaded stand-in for the engine thread and the network context,
// with a clock that only moves when the test says so. Every executor made
// here shares one queue, so a test sees one fixed interleaving of the work
// that real threads would do side by side; each executor is still serial.
class ManualContext {
  public:
    ManualContext();
    ~ManualContext();
    ManualContext(const ManualContext&) = delete;
    ManualContext& operator=(const ManualContext&) = delete;

    std::shared_ptr<Executor> makeExecutor();

    Executor::Clock::time_point now() const;
    // Runs posted tasks, and those they post, until none is left; timers
    // wait for their time. Returns how many ran.
    std::size_t runPending();
    // Moves the clock forward by `duration`, stopping at each timer that
    // falls due on the way to run it and everything it posts.
    void advance(Executor::Clock::duration duration);
    // The executor whose task is running now, or null outside tasks.
    const Executor* current() const;

    // Shared with the executors and timers made here.
    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace halvorine
