#include "halvorine/engine/testing/fake_power.hpp"

namespace halvorine::testing {
namespace {

class CountedHold : public SleepInhibitor::Hold {
  public:
    explicit CountedHold(std::shared_ptr<FakeSleepInhibitor::State> state) : state_(std::move(state)) {
        ++state_->held;
    }
    ~CountedHold() override { --state_->held; }

  private:
    std::shared_ptr<FakeSleepInhibitor::State> state_;
};

} // namespace

void FakeSleepInhibitor::acquire(const std::string& why, OnAcquired done) {
    ++state->acquires;
    state->lastReason = why;
    if (state->answerLater) {
        state->waiting.push_back(std::move(done));
        return;
    }
    if (state->refuse || state->missing) {
        done({nullptr, state->missing});
        return;
    }
    done({std::make_unique<CountedHold>(state)});
}

void FakeSleepInhibitor::answer(bool grant) {
    auto done = std::move(state->waiting.front());
    state->waiting.erase(state->waiting.begin());
    if (grant) {
        done({std::make_unique<CountedHold>(state)});
    } else {
        done({nullptr, state->missing});
    }
}

} // namespace halvorine::testing
