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

std::unique_ptr<SleepInhibitor::Hold> FakeSleepInhibitor::acquire(const std::string& why) {
    ++state->acquires;
    state->lastReason = why;
    if (state->refuse) {
        return nullptr;
    }
    return std::make_unique<CountedHold>(state);
}

} // namespace halvorine::testing
