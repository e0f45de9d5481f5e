#pragma once

#include "halvorine/core/base/executor.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace halvorine {

// Requests that may come in a flood, of which only the latest matters: a
// phone can repeat a setting thousands of times a second, and applying each
// one costs every other phone a new welcome and the host a settings write,
// an inhibitor call or a keyframe. A request is applied at once unless one
// was applied less than `hold` ago; then it waits, replacing any that was
// already waiting, and the one waiting at the end of the hold is applied
// and starts the next hold. So a single request takes effect at once, and a
// flood costs one application per hold.
//
// `apply` says false when the value cannot be taken now (the owner is busy
// with another operation): the value then waits for the end of the next
// hold, unless a newer one replaces it.
//
// Lives on the executor it is given: made, called and destroyed there.
template <class T> class LatestAfterHold {
  public:
    using Apply = std::function<bool(const T&)>;

    LatestAfterHold(std::shared_ptr<Executor> executor, Executor::Clock::duration hold, Apply apply)
        : executor_(std::move(executor)), hold_(hold), apply_(std::move(apply)) {}
    ~LatestAfterHold() {
        if (timer_) {
            timer_->cancel();
        }
    }
    LatestAfterHold(const LatestAfterHold&) = delete;
    LatestAfterHold& operator=(const LatestAfterHold&) = delete;

    void request(T value) {
        if (timer_) {
            waiting_ = std::move(value);
            return;
        }
        if (!apply_(value)) {
            waiting_ = std::move(value);
        }
        arm();
    }

    // Drops the waiting request: a newer choice made elsewhere stands.
    void forget() { waiting_.reset(); }

    bool waiting() const { return waiting_.has_value(); }

  private:
    void arm() {
        // A cancelled task never runs, and the destructor cancels it.
        timer_ = executor_->postAfter(hold_, [this] { holdEnded(); });
    }

    void holdEnded() {
        timer_.reset();
        auto value = std::exchange(waiting_, std::nullopt);
        if (!value) {
            return;
        }
        if (!apply_(*value) && !waiting_) {
            waiting_ = std::move(value);
        }
        arm();
    }

    std::shared_ptr<Executor> executor_;
    Executor::Clock::duration hold_;
    Apply apply_;
    std::optional<T> waiting_;
    std::unique_ptr<ScheduledTask> timer_;
};

} // namespace halvorine
