#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace halvorine {

// A handle on a task scheduled for later. Cancelling it is only allowed from
// a task of the executor that scheduled it (timers are not thread-safe); a
// cancelled task never runs.
class ScheduledTask {
  public:
    virtual ~ScheduledTask() = default;
    virtual void cancel() = 0;
};

// A serial executor: tasks run one at a time, in the order they were posted,
// never inside the call that posts them. It also carries the clock its
// timers run on, so code that measures time and code that waits for it can
// never disagree, and tests can move both forward without sleeping.
class Executor {
  public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    virtual ~Executor() = default;

    // May be called from any thread.
    virtual void post(Task task) = 0;
    // Runs the task at `when` (at once, but still later, when that has
    // passed). Call only from a task of this executor.
    virtual std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) = 0;
    virtual Clock::time_point now() const = 0;

    std::unique_ptr<ScheduledTask> postAfter(Clock::duration delay, Task task) {
        return postAt(now() + delay, std::move(task));
    }
};

} // namespace halvorine
