#pragma once

#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <memory>
#include <vector>

namespace halvorine {

// Several inhibitors taken as one: all are asked at once, and the answer
// comes once every one has answered, as one hold of what they granted (null
// when none did; missing when none of them had anything to ask). Letting go
// of it lets go of them all together.
//
// A desktop keeps itself awake only for its own power manager's inhibitor,
// while the system's lock is the floor that holds everywhere; a desktop that
// is slow to answer does not delay the floor, only the joint answer.
class JointSleepInhibitor : public SleepInhibitor {
  public:
    explicit JointSleepInhibitor(std::vector<std::shared_ptr<SleepInhibitor>> parts);

    void acquire(const std::string& why, OnAcquired done) override;

  private:
    std::vector<std::shared_ptr<SleepInhibitor>> parts_;
};

} // namespace halvorine
