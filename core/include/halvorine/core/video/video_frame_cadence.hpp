#pragma once

#include <optional>

namespace halvorine {

// At most one submission per interval. It reads no clock: every time is an
// argument, in seconds of a monotonic clock.
class VideoFrameCadence {
  public:
    // A rate below 1 (or not a number) counts as 1 frame per second.
    explicit VideoFrameCadence(double framesPerSecond);

    // Seconds until the next submission is due; 0 when it is due now, before
    // the first submission, or when `now` is not finite.
    double delay(double now) const;
    // Records a submission; a non-finite time is ignored.
    void submitted(double now);

    std::optional<double> lastSubmission() const { return lastSubmission_; }
    double interval() const { return interval_; }

  private:
    std::optional<double> lastSubmission_;
    double interval_;
};

} // namespace halvorine
