#pragma once

#include "halvorine/core/video/video_feedback.hpp"

#include <optional>

namespace halvorine {

// Turns a phone's feedback windows on one quality into a bit-rate factor in
// 0.35...1.0: two bad windows in a row cut it by a quarter, ten good ones in
// a row add 0.05. A plain value; the capture side keeps one per quality.
class VideoRateController {
  public:
    static constexpr double minimumFactor = 0.35;
    static constexpr double maximumFactor = 1.0;

    // `offeredFPS` is the rate at which frames of this quality were offered to
    // the phone over the window. Returns the new factor when it changed. An
    // invalid report or an offer below 12 frames per second changes nothing.
    std::optional<double> observe(double offeredFPS, const VideoFeedback& feedback);

    double factor() const { return factor_; }
    int badWindows() const { return badWindows_; }
    int goodWindows() const { return goodWindows_; }

  private:
    double factor_ = 1.0;
    int badWindows_ = 0;
    int goodWindows_ = 0;
};

} // namespace halvorine
