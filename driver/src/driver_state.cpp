#include "driver_state.hpp"

#include "io_state.hpp"
#include "ports.hpp"
#include "value.hpp"

#include <utility>

namespace halvorine::driver {
namespace {
constexpr HvValue defaultBoxName = constantString("Halvorine Microphone");
}

std::mutex gPlugIn_StateMutex;
std::mutex gDevice_IOMutex;

std::uint32_t gPlugIn_RefCount = 0;
std::atomic<AudioServerPlugInHostRef> gPlugIn_Host{nullptr};
double gDevice_SampleRate = 48000.0;
std::atomic<double> gDevice_HostTicksPerFrame{0.0};

bool gBox_Acquired = true;
HvValueRef gBox_Name = &defaultBoxName;

bool gStream_Input_IsActive = true;
bool gStream_Output_IsActive = true;
float gVolume_Input_Master_Value = 1.0f;
float gVolume_Output_Master_Value = 1.0f;
bool gMute_Input_Master_Value = false;
bool gMute_Output_Master_Value = false;
std::uint32_t gDataSource_Input_Master_Value = 0;
std::uint32_t gDataSource_Output_Master_Value = 0;
std::uint32_t gDataDestination_PlayThru_Master_Value = 0;
std::atomic<float> gInputGain{1.0f};
std::atomic<float> gOutputGain{1.0f};
std::atomic<std::uint8_t> gInputMuted{0};
std::atomic<std::uint8_t> gOutputMuted{0};

std::uint64_t gDevice_IOIsRunning = 0;

ValueRef restoreDefaultBoxName() {
    return ValueRef::adopt(std::exchange(gBox_Name, &defaultBoxName));
}

double hostTicksPerFrame(double sampleRate) {
    Timebase timebase = ports().clock->timebase();
    return static_cast<double>(timebase.denom) / static_cast<double>(timebase.numer) * 1000000000.0 /
           sampleRate;
}

void resetToLoadState() {
    ports().queue->cancelPending();
    ValueRef oldName; // declared before the lock, so released after it
    std::lock_guard lock(gPlugIn_StateMutex);
    gPlugIn_RefCount = 0;
    gPlugIn_Host = nullptr;
    gDevice_SampleRate = 48000.0;
    gDevice_HostTicksPerFrame = 0.0;
    gBox_Acquired = true;
    oldName = restoreDefaultBoxName();
    gStream_Input_IsActive = true;
    gStream_Output_IsActive = true;
    gVolume_Input_Master_Value = 1.0f;
    gVolume_Output_Master_Value = 1.0f;
    gMute_Input_Master_Value = false;
    gMute_Output_Master_Value = false;
    gDataSource_Input_Master_Value = 0;
    gDataSource_Output_Master_Value = 0;
    gDataDestination_PlayThru_Master_Value = 0;
    gInputGain = 1.0f;
    gOutputGain = 1.0f;
    gInputMuted = 0;
    gOutputMuted = 0;
    gDevice_IOIsRunning = 0;
    resetIOState();
}

} // namespace halvorine::driver
