#pragma once

#include "device_clock.hpp"
#include "loopback_ring.hpp"

namespace halvorine::driver {

// The loop-back between the output and the input stream, and the clock that
// paces them; static like the rest of the driver's state.
extern LoopbackRing gMicrophoneRing;
extern DeviceClock gDeviceClock;

// How far behind the output the input stream reads; the device reports it
// as its input latency.
inline constexpr std::int64_t readOffsetFrames = 2048;
inline constexpr std::uint32_t largestIOBuffer = 32768;

// The ring and the clock as at load.
void resetIOState();

} // namespace halvorine::driver
