#pragma once

#include "halvorine/core/base/executor.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace halvorine::testing {

// A work queue in front of another executor that the test can hold, as a
// party that does not answer holds up the work it was given (a keyring that
// waits for the user to unlock it). While held, what is posted waits here;
// otherwise, and once released, it runs on `through`.
class HeldQueue : public Executor {
  public:
    explicit HeldQueue(std::shared_ptr<Executor> through) : through_(std::move(through)) {}

    void post(Task task) override {
        if (held_) {
            kept_.push_back(std::move(task));
        } else {
            through_->post(std::move(task));
        }
    }
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override {
        return through_->postAt(when, std::move(task));
    }
    Clock::time_point now() const override { return through_->now(); }

    void hold() { held_ = true; }
    // Lets what waits go on, in order.
    void release() {
        held_ = false;
        for (auto& task : std::exchange(kept_, {})) {
            through_->post(std::move(task));
        }
    }
    // How many tasks wait.
    std::size_t waiting() const { return kept_.size(); }
    // Where the tasks run.
    const Executor* runsOn() const { return through_.get(); }

  private:
    std::shared_ptr<Executor> through_;
    bool held_ = false;
    std::vector<Task> kept_;
};

} // namespace halvorine::testing
