#pragma once

#include <deque>
#include <optional>

namespace halvorine {

// Turns frame arrival times into presentation due times: a short delay that
// follows the measured frame interval, so pictures are shown evenly spaced
// without drifting far from their arrival.
class VideoPresentationClock {
  public:
    static constexpr std::size_t maxArrivals = 12;
    static constexpr double restartGap = 0.25;
    static constexpr double initialDelay = 0.06;
    static constexpr double minimumDelay = 0.008;
    static constexpr double maximumDelay = 0.1;

    // Arrival time (seconds) in, due time out.
    double schedule(double now);
    void reset();

  private:
    std::deque<double> arrivals_;
    std::optional<double> lastDue_;
};

} // namespace halvorine
