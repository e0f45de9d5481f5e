#include "device_clock.hpp"

#include <cmath>
#include <limits>

namespace halvorine::driver {
namespace {

constexpr auto maxTicks = std::numeric_limits<std::uint64_t>::max();

// Truncation to host ticks that saturates instead of overflowing, whatever
// the timebase made of the period.
std::uint64_t ticksOf(double value) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 18446744073709551616.0) {
        return maxTicks;
    }
    return static_cast<std::uint64_t>(value);
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > maxTicks - a ? maxTicks : a + b;
}

} // namespace

void DeviceClock::start(std::uint64_t hostTime) {
    numberTimeStamps_.store(0);
    anchorHostTime_.store(hostTime);
}

void DeviceClock::reset() {
    numberTimeStamps_.store(0);
    anchorHostTime_.store(0);
}

DeviceClock::ZeroTimeStamp DeviceClock::zeroTimeStamp(std::uint64_t now, double hostTicksPerFrame) {
    const double period = hostTicksPerFrame * static_cast<double>(periodFrames);
    const std::uint64_t anchor = anchorHostTime_.load();
    std::uint64_t count = numberTimeStamps_.load();
    const std::uint64_t next = saturatingAdd(anchor, ticksOf(period * static_cast<double>(count + 1)));
    if (next <= now) {
        ++count;
        numberTimeStamps_.store(count);
    }
    return {static_cast<double>(count * periodFrames),
            ticksOf(static_cast<double>(anchor) + period * static_cast<double>(count)), 1};
}

} // namespace halvorine::driver
