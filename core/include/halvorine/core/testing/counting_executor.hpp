#pragma once

#include "halvorine/core/base/executor.hpp"

#include <memory>
#include <utility>

namespace halvorine::testing {

// An executor that counts the tasks posted to it and runs them on another:
// how often work wakes the thread it stands for. Tasks run as the inner
// executor's, which is the one a ManualContext reports as current.
class CountingExecutor : public Executor {
  public:
    explicit CountingExecutor(std::shared_ptr<Executor> inner) : inner_(std::move(inner)) {}

    void post(Task task) override {
        ++posted;
        inner_->post(std::move(task));
    }
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override {
        return inner_->postAt(when, std::move(task));
    }
    Clock::time_point now() const override { return inner_->now(); }

    const Executor& inner() const { return *inner_; }

    int posted = 0;

  private:
    std::shared_ptr<Executor> inner_;
};

} // namespace halvorine::testing
