#pragma once

#include "halvorine/core/base/executor.hpp"

#include <memory>
#include <utility>

namespace halvorine {

// Runs a task every `interval` on one executor. Each run is due one interval
// after the previous one was due, not after it ran, so a late run does not
// push the later ones back.
//
// Lives on the executor it is given: started, and destroyed, there;
// destroying it cancels the next run.
class RepeatingTimer {
  public:
    RepeatingTimer(std::shared_ptr<Executor> executor, Executor::Clock::duration interval)
        : executor_(std::move(executor)), interval_(interval) {}
    ~RepeatingTimer() {
        if (timer_) {
            timer_->cancel();
        }
    }
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // The first run is one interval from now.
    void start(Executor::Task task) {
        task_ = std::move(task);
        next_ = executor_->now() + interval_;
        arm();
    }

  private:
    void arm() {
        // The timer goes with this object, which cancels it first.
        timer_ = executor_->postAt(next_, [this] {
            next_ += interval_;
            arm();
            task_();
        });
    }

    std::shared_ptr<Executor> executor_;
    Executor::Clock::duration interval_;
    Executor::Task task_;
    Executor::Clock::time_point next_;
    std::unique_ptr<ScheduledTask> timer_;
};

} // namespace halvorine
