#include "halvorine/engine/input/mouse_click_tracker.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvorine {
namespace {

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool quick(double time, double since, double interval) {
    return time >= since && time - since <= interval;
}

} // namespace

std::int64_t MouseClickTracker::begin(MouseButton button, Point at, double time, double interval,
                                      ModifierFlags flags) {
    std::int64_t count = 1;
    if (!active_ && previous_ && previous_->canChain && previous_->button == button &&
        previous_->flags == flags && quick(time, previous_->time, interval) &&
        distance(at, previous_->location) <= tolerance) {
        count = std::min<std::int64_t>(previous_->count + 1, 3);
    }
    previous_.reset();
    active_ = Click{.button = button, .location = at, .time = time, .count = count, .flags = flags};
    return count;
}

std::int64_t MouseClickTracker::end(Point at, double time, double interval) {
    if (!active_) {
        return 1;
    }
    Click click = *std::exchange(active_, std::nullopt);
    if (click.canChain && quick(time, click.time, interval) && distance(at, click.location) <= tolerance) {
        previous_ = click;
    } else {
        previous_.reset();
    }
    return click.count;
}

void MouseClickTracker::moved(Point to) {
    if (previous_ && distance(to, previous_->location) > tolerance) {
        previous_.reset();
    }
    if (active_ && distance(to, active_->location) > tolerance) {
        active_->canChain = false;
    }
}

void MouseClickTracker::invalidateSequence() {
    previous_.reset();
    if (active_) {
        active_->canChain = false;
    }
}

void MouseClickTracker::cancel() {
    previous_.reset();
    active_.reset();
}

MouseButtonEvent MouseClickTracker::event(bool down, MouseButton button, Point at, std::int64_t count,
                                          ModifierFlags flags) {
    return MouseButtonEvent{.button = button, .down = down, .at = at, .clickCount = count, .flags = flags};
}

ModifierFlags MouseClickTracker::flags(const std::vector<std::string>& names) {
    ModifierFlags flags;
    for (const std::string& name : names) {
        if (name == "control") {
            flags = flags.with(Modifier::control);
        } else if (name == "option") {
            flags = flags.with(Modifier::option);
        } else if (name == "shift") {
            flags = flags.with(Modifier::shift);
        } else if (name == "command") {
            flags = flags.with(Modifier::command);
        }
    }
    return flags;
}

} // namespace halvorine
