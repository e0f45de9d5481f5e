#include "halvorine/core/video/video_rate_controller.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine {

std::optional<double> VideoRateController::observe(double offeredFPS, const VideoFeedback& feedback) {
    if (!feedback.isValid() || !std::isfinite(offeredFPS) || offeredFPS < 12) {
        return std::nullopt;
    }
    const double before = factor_;
    const bool bad = offeredFPS * 0.8 > feedback.receivedFPS() || feedback.dropped > 0;
    if (bad) {
        goodWindows_ = 0;
        if (++badWindows_ == 2) {
            factor_ = std::max(0.75 * factor_, minimumFactor);
            badWindows_ = 0;
        }
    } else {
        badWindows_ = 0;
        if (++goodWindows_ == 10) {
            factor_ = std::min(factor_ + 0.05, maximumFactor);
            goodWindows_ = 0;
        }
    }
    if (factor_ == before) {
        return std::nullopt;
    }
    return factor_;
}

} // namespace halvorine
