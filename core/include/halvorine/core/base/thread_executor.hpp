#pragma once

#include "halvorine/core/base/executor.hpp"

#include <memory>
#include <string>
#include <thread>

namespace halvorine {

// A serial executor with a thread of its own, for work that must neither wait
// behind the engine thread nor make it wait: capture scheduling, audio
// hand-offs. Timers run on the steady clock. Unlike the engine's executors it
// needs no Asio, so the engine can make one per capture run.
//
// `post` and `postAt` may be called from any thread, and a timer may be
// cancelled from any thread too.
//
// Destroying it drops every task and timer that has not started and waits for
// the one that runs. When the last reference goes inside one of its own tasks,
// the thread cannot wait for itself: it then ends once that task returns, and
// nothing else runs on it. Either way the dropped tasks are destroyed on the
// executor's thread, where they would have run.
class ThreadExecutor final : public Executor {
  public:
    // `name` names the thread in debuggers and `top`; Linux keeps 15 bytes.
    explicit ThreadExecutor(std::string name = {});
    ~ThreadExecutor() override;
    ThreadExecutor(const ThreadExecutor&) = delete;
    ThreadExecutor& operator=(const ThreadExecutor&) = delete;

    void post(Task task) override;
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override;
    Clock::time_point now() const override;

    // True on the executor's own thread.
    bool runsHere() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

    // Shared with the thread and the timers' handles.
    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace halvorine
