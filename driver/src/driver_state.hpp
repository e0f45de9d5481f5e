#pragma once

// The driver's shared state. The plug-in ABI hands out one driver for the
// whole process and gives its operations no context of ours, so the state
// is static, as the host expects.

#include "halvorine/driver/audio_plugin.h"
#include "value.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace halvorine::driver {

// Guards the reference count, the rate in a configuration change, the box,
// the IO client count and every property value. Never held together with
// gDevice_IOMutex.
extern std::mutex gPlugIn_StateMutex;
// Guards the zero time stamp only.
extern std::mutex gDevice_IOMutex;

extern std::uint32_t gPlugIn_RefCount;
// Read by deferred tasks on the queue's thread, hence atomic.
extern std::atomic<AudioServerPlugInHostRef> gPlugIn_Host;
extern double gDevice_SampleRate;
// Written under the state lock, read by the time stamp under the IO lock.
extern std::atomic<double> gDevice_HostTicksPerFrame;

extern bool gBox_Acquired;
// Never null: a constant until a set replaces it with a retained string.
extern HvValueRef gBox_Name;

extern bool gStream_Input_IsActive;
extern bool gStream_Output_IsActive;
extern float gVolume_Input_Master_Value;
extern float gVolume_Output_Master_Value;
extern bool gMute_Input_Master_Value;
extern bool gMute_Output_Master_Value;
extern std::uint32_t gDataSource_Input_Master_Value;
extern std::uint32_t gDataSource_Output_Master_Value;
extern std::uint32_t gDataDestination_PlayThru_Master_Value;
// Read by the IO path without a lock.
extern std::atomic<float> gInputGain;
extern std::atomic<float> gOutputGain;
extern std::atomic<std::uint8_t> gInputMuted;
extern std::atomic<std::uint8_t> gOutputMuted;

extern std::uint64_t gDevice_IOIsRunning;

// Puts back the name the box has at every start; the caller holds the state
// lock. Returns the replaced name, for the caller to release once it has let
// go of the lock: a name may be the host's, and releasing it runs host code.
ValueRef restoreDefaultBoxName();

// The driver reference handed to the host: the address of the table pointer.
AudioServerPlugInDriverRef driverRef();
inline bool isDriver(const void* driver) {
    return driver != nullptr && driver == driverRef();
}

// Host ticks per frame for the host clock's timebase at that rate.
double hostTicksPerFrame(double sampleRate);

// Puts every static back to its value at load and drops pending deferred
// work. For tests, between cases, while no operation runs.
void resetToLoadState();

} // namespace halvorine::driver
