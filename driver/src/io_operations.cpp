// The IO cycle: starting and stopping, the zero time stamp, and the read and
// write operations over the loop-back ring. DoIOOperation runs on the host's
// real-time thread: no lock, no allocation, no logging.

#include "codes.hpp"
#include "driver_state.hpp"
#include "io_state.hpp"
#include "operations.hpp"
#include "ports.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

namespace halvorine::driver {

LoopbackRing gMicrophoneRing;
DeviceClock gDeviceClock;

void resetIOState() {
    gMicrophoneRing.zero();
    gDeviceClock.reset();
}

namespace {

constexpr std::uint32_t readInput = fourCC("read");
constexpr std::uint32_t writeMix = fourCC("rite");

bool isDevice(const void* driver, AudioObjectID deviceID) {
    return isDriver(driver) && deviceID == deviceObject;
}

// A cycle's sample time as a frame time; none when it is not finite or so
// large that the ring's arithmetic on it could overflow.
std::optional<std::int64_t> frameTime(double sampleTime) {
    constexpr double limit = static_cast<double>(LoopbackRing::timeLimit);
    if (!(sampleTime > -limit && sampleTime < limit)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(sampleTime);
}

void applyGain(std::byte* buffer, std::uint32_t frames) {
    const std::size_t samples = std::size_t{frames} * 2;
    if (gInputMuted.load() != 0 || gOutputMuted.load() != 0) {
        // Not a gain of 0: NaN and infinities would survive it, and negative
        // samples would become -0.0. Muted means silence, bit for bit.
        std::memset(buffer, 0, samples * sizeof(float));
        return;
    }
    const float gain = gInputGain.load() * gOutputGain.load();
    for (std::size_t i = 0; i < samples; ++i) {
        float sample;
        std::memcpy(&sample, buffer + i * sizeof(float), sizeof(float));
        sample *= gain;
        std::memcpy(buffer + i * sizeof(float), &sample, sizeof(float));
    }
}

} // namespace
} // namespace halvorine::driver

using namespace halvorine::driver;

extern "C" {

HvStatus HalvorineMicrophone_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t) {
    if (!isDevice(driver, deviceID)) {
        return badObject;
    }
    std::lock_guard lock(gPlugIn_StateMutex);
    if (gDevice_IOIsRunning == std::numeric_limits<std::uint64_t>::max()) {
        return illegalOperation;
    }
    if (gDevice_IOIsRunning == 0) {
        // Sample times restart at 0, so frames of an earlier run would
        // otherwise be taken for new ones.
        gMicrophoneRing.clear();
        gDeviceClock.start(ports().clock->now());
    }
    ++gDevice_IOIsRunning;
    return noError;
}

HvStatus HalvorineMicrophone_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t) {
    if (!isDevice(driver, deviceID)) {
        return badObject;
    }
    std::lock_guard lock(gPlugIn_StateMutex);
    if (gDevice_IOIsRunning == 0) {
        return illegalOperation;
    }
    --gDevice_IOIsRunning;
    return noError;
}

HvStatus HalvorineMicrophone_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                              uint32_t, double* outSampleTime, uint64_t* outHostTime,
                                              uint64_t* outSeed) {
    if (!isDevice(driver, deviceID)) {
        return badObject;
    }
    if (outSampleTime == nullptr || outHostTime == nullptr || outSeed == nullptr) {
        return illegalOperation;
    }
    std::lock_guard lock(gDevice_IOMutex);
    auto stamp = gDeviceClock.zeroTimeStamp(ports().clock->now(), gDevice_HostTicksPerFrame.load());
    *outSampleTime = stamp.sampleTime;
    *outHostTime = stamp.hostTime;
    *outSeed = stamp.seed;
    return noError;
}

HvStatus HalvorineMicrophone_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                               uint32_t, uint32_t operationID, HvBoolean* outWillDo,
                                               HvBoolean* outWillDoInPlace) {
    if (!isDevice(driver, deviceID)) {
        return badObject;
    }
    if (outWillDo != nullptr) {
        *outWillDo = operationID == readInput || operationID == writeMix ? 1 : 0;
    }
    if (outWillDoInPlace != nullptr) {
        *outWillDoInPlace = 1;
    }
    return noError;
}

HvStatus HalvorineMicrophone_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                              uint32_t, uint32_t, uint32_t,
                                              const AudioServerPlugInIOCycleInfo*) {
    return isDevice(driver, deviceID) ? noError : badObject;
}

HvStatus HalvorineMicrophone_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                            uint32_t, uint32_t, uint32_t,
                                            const AudioServerPlugInIOCycleInfo*) {
    return isDevice(driver, deviceID) ? noError : badObject;
}

HvStatus HalvorineMicrophone_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                           AudioObjectID streamID, uint32_t, uint32_t operationID,
                                           uint32_t frameCount, const AudioServerPlugInIOCycleInfo* cycleInfo,
                                           void* mainBuffer, void*) {
    if (!isDevice(driver, deviceID) || (streamID != inputStreamObject && streamID != outputStreamObject)) {
        return badObject;
    }
    if (frameCount > largestIOBuffer || cycleInfo == nullptr || mainBuffer == nullptr) {
        return illegalOperation;
    }
    auto* buffer = static_cast<std::byte*>(mainBuffer);
    // The operation, not the stream, chooses the path.
    if (operationID == writeMix) {
        if (auto time = frameTime(cycleInfo->mOutputTime.mSampleTime)) {
            gMicrophoneRing.store(*time, buffer, frameCount);
        }
    } else if (operationID == readInput) {
        if (auto time = frameTime(cycleInfo->mInputTime.mSampleTime)) {
            gMicrophoneRing.load(*time - readOffsetFrames, buffer, frameCount);
            applyGain(buffer, frameCount);
        } else {
            std::memset(buffer, 0, std::size_t{frameCount} * LoopbackRing::frameSize);
        }
    }
    return noError;
}

} // extern "C"
