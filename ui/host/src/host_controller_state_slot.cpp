#include "halvorine/ui/host/host_controller_state_slot.hpp"

#include <utility>

namespace halvorine::ui {

bool HostStateSlot::put(Snapshot snapshot) {
    std::lock_guard lock(mutex_);
    const bool wake = !latest_.has_value();
    latest_ = std::move(snapshot);
    return wake;
}

std::optional<HostStateSlot::Snapshot> HostStateSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(latest_, std::nullopt);
}

} // namespace halvorine::ui
