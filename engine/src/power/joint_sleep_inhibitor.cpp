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
    SleepInhibitor::OnAcquired done;

    void add(std::unique_ptr<SleepInhibitor::Hold> hold) {
        std::unique_lock lock(mutex);
        if (hold) {
            holds.push_back(std::move(hold));
        }
        if (--missing > 0) {
            return;
        }
        auto granted = std::move(holds);
        auto answer = std::move(done);
        lock.unlock();
        answer(granted.empty() ? nullptr : std::make_unique<JointHold>(std::move(granted)));
    }
};

} // namespace

JointSleepInhibitor::JointSleepInhibitor(std::vector<std::shared_ptr<SleepInhibitor>> parts)
    : parts_(std::move(parts)) {}

void JointSleepInhibitor::acquire(const std::string& why, OnAcquired done) {
    if (parts_.empty()) {
        done(nullptr);
        return;
    }
    auto answers = std::make_shared<Answers>();
    answers->missing = parts_.size();
    answers->done = std::move(done);
    for (const auto& part : parts_) {
        part->acquire(why, [answers](std::unique_ptr<Hold> hold) { answers->add(std::move(hold)); });
    }
}

} // namespace halvorine
