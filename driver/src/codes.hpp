#pragma once

#include "halvorine/driver/audio_plugin.h"

#include <cstdint>

namespace halvorine::driver {

constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return HV_FOUR_CC(code[0], code[1], code[2], code[3]);
}

// The fixed objects: one set per process, from load to unload.
enum ObjectID : AudioObjectID {
    noObject = 0,
    plugInObject = 1,
    boxObject = 2,
    deviceObject = 3,
    inputStreamObject = 4,
    inputVolumeObject = 5,
    inputMuteObject = 6,
    inputDataSourceObject = 7,
    outputStreamObject = 8,
    outputVolumeObject = 9,
    outputMuteObject = 10,
    outputDataSourceObject = 11,
    playThruDestinationObject = 12,
    lastObject = 12,
};

inline constexpr std::uint32_t globalScope = fourCC("glob");
inline constexpr std::uint32_t inputScope = fourCC("inpt");
inline constexpr std::uint32_t outputScope = fourCC("outp");
inline constexpr std::uint32_t playThroughScope = fourCC("ptru");
inline constexpr std::uint32_t mainElement = 0;

inline constexpr HvStatus noError = kHvNoError;
inline constexpr HvStatus badObject = kHvErrorBadObject;
inline constexpr HvStatus unknownProperty = kHvErrorUnknownProperty;
inline constexpr HvStatus badPropertySize = kHvErrorBadPropertySize;
inline constexpr HvStatus illegalOperation = kHvErrorIllegalOperation;
inline constexpr HvStatus unsupportedFormat = kHvErrorUnsupportedFormat;
inline constexpr HvStatus unsupportedOperation = kHvErrorUnsupportedOperation;
inline constexpr HvStatus unspecified = kHvErrorUnspecified;

inline constexpr double defaultSampleRate = 48000.0;
inline constexpr double alternateSampleRate = 44100.0;

inline bool supportedSampleRate(double rate) {
    return rate == defaultSampleRate || rate == alternateSampleRate;
}

} // namespace halvorine::driver
