#include "halvorine/engine/power/power_controller.hpp"

#include <utility>

namespace halvorine {

PowerController::PowerController(std::shared_ptr<SleepInhibitor> inhibitor)
    : inhibitor_(std::move(inhibitor)) {}

bool PowerController::apply(KeepAwakePolicy policy, bool available, bool connected) {
    const bool wanted = preventsSleep(policy, available, connected);
    if (wanted == active()) {
        return true;
    }
    if (!wanted) {
        hold_.reset();
        return true;
    }
    hold_ = inhibitor_->acquire(reason);
    return active();
}

} // namespace halvorine
