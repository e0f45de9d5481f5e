#pragma once

#include <atomic>
#include <cstdint>

namespace halvorine::driver {

// The device's clock: the host clock, counted in whole periods of 16384
// frames from the moment IO started. The anchor and the period count are
// written under the state lock when IO starts and under the IO lock when a
// time stamp advances, so they are atomics; a time stamp taken during a
// restart may mix the two, which the host tolerates as a clock jump.
class DeviceClock {
  public:
    static constexpr std::uint64_t periodFrames = 16384;

    struct ZeroTimeStamp {
        double sampleTime;
        std::uint64_t hostTime;
        std::uint64_t seed;
    };

    // Restarts at sample time 0 on this host time.
    void start(std::uint64_t hostTime);
    void reset();

    // The latest zero time stamp, advancing at most one period per call when
    // the next one is due. The caller holds the IO lock.
    ZeroTimeStamp zeroTimeStamp(std::uint64_t now, double hostTicksPerFrame);

    std::uint64_t anchorHostTime() const { return anchorHostTime_.load(); }
    std::uint64_t numberTimeStamps() const { return numberTimeStamps_.load(); }

  private:
    std::atomic<std::uint64_t> anchorHostTime_{0};
    std::atomic<std::uint64_t> numberTimeStamps_{0};
};

} // namespace halvorine::driver
