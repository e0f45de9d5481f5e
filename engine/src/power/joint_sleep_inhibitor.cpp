#include "halvorine/engine/power/joint_sleep_inhibitor.hpp"

#include <cstddef>
#include <mutex>
#include <utility>

namespace halvorine {
namespace {

class JointHold : public SleepInhibitor::Hold {
  public:
    explicit JointHold(std::vector<std::unique_ptr<SleepInhibitor::Hold>> holds) : holds_(std::move(holds)) {}

  private:
    std::vector<std::unique_ptr<SleepInhibitor::Hold>> holds_;
};

// The answers of one acquire, gathered from the parts' threads.
struct Answers {
    std::mutex mutex;
    std::size_t missing;
    std::vector<std::unique_ptr<SleepInhibitor::Hold>> holds;
    // Whether every part answered that it has nothing to ask.
    bool allMissing = true;
    SleepInhibitor::OnAcquired done;

    void add(SleepInhibitor::Answer answer) {
        std::unique_lock lock(mutex);
        allMissing = allMissing && answer.missing;
        if (answer.hold) {
            holds.push_back(std::move(answer.hold));
        }
        if (--missing > 0) {
            return;
        }
        auto granted = std::move(holds);
        auto reply = std::move(done);
        const bool none = allMissing;
        lock.unlock();
        if (granted.empty()) {
            reply({nullptr, none});
        } else {
            reply({std::make_unique<JointHold>(std::move(granted)), false});
        }
    }
};

} // namespace

JointSleepInhibitor::JointSleepInhibitor(std::vector<std::shared_ptr<SleepInhibitor>> parts)
    : parts_(std::move(parts)) {}

void JointSleepInhibitor::acquire(const std::string& why, OnAcquired done) {
    if (parts_.empty()) {
        done({nullptr, true});
        return;
    }
    auto answers = std::make_shared<Answers>();
    answers->missing = parts_.size();
    answers->done = std::move(done);
    for (const auto& part : parts_) {
        part->acquire(why, [answers](Answer answer) { answers->add(std::move(answer)); });
    }
}

} // namespace halvorine
