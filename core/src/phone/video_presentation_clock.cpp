#include "halvorine/core/phone/video_presentation_clock.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine {

double VideoPresentationClock::schedule(double now) {
    if (!std::isfinite(now)) {
        return lastDue_.value_or(0);
    }
    // Time going back, or a pause, starts the schedule over.
    if (!arrivals_.empty() && (arrivals_.back() > now || now - arrivals_.back() > restartGap)) {
        reset();
    }
    if (arrivals_.size() == maxArrivals) {
        arrivals_.pop_front();
    }
    arrivals_.push_back(now);

    double interval = 1.0 / 30;
    if (arrivals_.size() >= 4) {
        interval = std::clamp((now - arrivals_.front()) / static_cast<double>(arrivals_.size() - 1), 1.0 / 60,
                              1.0 / 15);
    }
    const double due = lastDue_
                           ? std::max(now + minimumDelay, std::min(*lastDue_ + interval, now + maximumDelay))
                           : now + initialDelay;
    lastDue_ = due;
    return due;
}

void VideoPresentationClock::reset() {
    arrivals_.clear();
    lastDue_.reset();
}

} // namespace halvorine
