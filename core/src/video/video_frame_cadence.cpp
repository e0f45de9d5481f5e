#include "halvorine/core/video/video_frame_cadence.hpp"

#include <cmath>

namespace halvorine {

VideoFrameCadence::VideoFrameCadence(double framesPerSecond)
    : interval_(1.0 / (framesPerSecond >= 1 ? framesPerSecond : 1.0)) {}

double VideoFrameCadence::delay(double now) const {
    if (!std::isfinite(now) || !lastSubmission_) {
        return 0;
    }
    const double remaining = interval_ - (now - *lastSubmission_);
    return remaining < 0 ? 0 : remaining;
}

void VideoFrameCadence::submitted(double now) {
    if (std::isfinite(now)) {
        lastSubmission_ = now;
    }
}

} // namespace halvorine
