#pragma once

#include "halvorine/driver/audio_plugin.h"

#include <chrono>
#include <initializer_list>

namespace halvorine::driver {

// Tells the host that properties of one object changed, each in the global
// scope and main element. Call without holding the state lock. Nothing is
// sent while no host is set.
void notifyChanged(AudioObjectID object, std::initializer_list<std::uint32_t> selectors);
// The same, from the deferred queue after the delay.
void notifyChangedLater(AudioObjectID object, std::initializer_list<std::uint32_t> selectors,
                        std::chrono::nanoseconds delay = std::chrono::nanoseconds::zero());
// Asks the host, from the deferred queue, to stop IO and perform a change to
// that rate.
void requestRateChange(double rate);

} // namespace halvorine::driver
