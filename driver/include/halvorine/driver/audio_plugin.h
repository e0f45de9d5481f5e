/*
 * The C interface between an audio server and the virtual microphone plug-in.
 *
 * Everything that crosses the module boundary is declared here: plain records
 * with fixed layouts, reference-counted values that either side can release,
 * the host's operation table and the driver's operation table. The module
 * exports one symbol, HalvorineMicrophone_Create; everything else is reached
 * through the tables, so nothing here may change layout without both sides
 * being rebuilt. The static assertions at the end pin the layouts.
 */
#ifndef HALVORINE_DRIVER_AUDIO_PLUGIN_H
#define HALVORINE_DRIVER_AUDIO_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four-character codes, first character in the most significant byte. */
#define HV_FOUR_CC(a, b, c, d)                                                                               \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 |             \
     (uint32_t)(uint8_t)(d))

typedef int32_t HvStatus;       /* 0 or a four-character error code */
typedef int32_t HvResult;       /* result of QueryInterface */
typedef uint32_t AudioObjectID; /* 0 is no object */
typedef uint8_t HvBoolean;      /* 0 or 1 */

enum {
    kHvNoError = 0,
    kHvErrorBadObject = (int32_t)HV_FOUR_CC('!', 'o', 'b', 'j'),
    kHvErrorUnknownProperty = (int32_t)HV_FOUR_CC('w', 'h', 'o', '?'),
    kHvErrorBadPropertySize = (int32_t)HV_FOUR_CC('!', 's', 'i', 'z'),
    kHvErrorIllegalOperation = (int32_t)HV_FOUR_CC('n', 'o', 'p', 'e'),
    kHvErrorUnsupportedFormat = (int32_t)HV_FOUR_CC('!', 'd', 'a', 't'),
    kHvErrorUnsupportedOperation = (int32_t)HV_FOUR_CC('u', 'n', 'o', 'p'),
    kHvErrorUnspecified = (int32_t)HV_FOUR_CC('w', 'h', 'a', 't'),
};

/* QueryInterface's answer for an interface that is not offered. */
#define HV_RESULT_NO_INTERFACE ((HvResult)0x80000004u)

/* A UUID as its 16 bytes in network order. */
typedef struct HvUUIDBytes {
    uint8_t bytes[16];
} HvUUIDBytes;

/* The audio-server plug-in type, 443ABAB8-E7B3-491A-B985-BEB9187030DB. */
#define HV_PLUGIN_TYPE_UUID                                                                                  \
    {                                                                                                        \
        { 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB }   \
    }
/* The driver interface, EEA5773D-CC43-49F1-8E00-8F96E7D23B17. */
#define HV_DRIVER_INTERFACE_UUID                                                                             \
    {                                                                                                        \
        { 0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17 }   \
    }
/* The base interface every driver answers, 00000000-0000-0000-C000-000000000046. */
#define HV_BASE_INTERFACE_UUID                                                                               \
    {                                                                                                        \
        { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 }   \
    }

/* ---- Reference-counted values ------------------------------------------- */

enum {
    kHvValueString = 1,  /* text: UTF-8, NUL-terminated, textLength bytes before the NUL */
    kHvValueNumber = 2,  /* isInteger ? integer : real */
    kHvValueBoolean = 3, /* integer is 0 or 1 */
    kHvValueURL = 4,     /* text: the URL's absolute text */
};

typedef struct HvValue HvValue;
typedef const HvValue* HvValueRef;

/* The creator's reference counting: each value carries its own functions, so
 * a value made on one side of the boundary can be retained and released on
 * the other without either side exporting a symbol. Constants do nothing. */
typedef struct HvValueFunctions {
    void (*retain)(HvValueRef value);
    void (*release)(HvValueRef value);
} HvValueFunctions;

/* Immutable once created; readers use the fields directly. A value's
 * functions are its creator's code: whoever keeps a value beyond the time the
 * plug-in module is loaded must keep a copy of its own. */
struct HvValue {
    const HvValueFunctions* functions;
    uint32_t type;
    uint32_t isInteger;
    const char* text;
    uint64_t textLength;
    int64_t integer;
    double real;
};

static inline HvValueRef HvRetain(HvValueRef value) {
    if (value) {
        value->functions->retain(value);
    }
    return value;
}

static inline void HvRelease(HvValueRef value) {
    if (value) {
        value->functions->release(value);
    }
}

/* ---- Records -------------------------------------------------------------- */

typedef struct AudioObjectPropertyAddress {
    uint32_t mSelector;
    uint32_t mScope;
    uint32_t mElement;
} AudioObjectPropertyAddress;

typedef struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
} AudioStreamBasicDescription;

typedef struct HvValueRange {
    double mMinimum;
    double mMaximum;
} HvValueRange;

typedef struct AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    HvValueRange mSampleRateRange;
} AudioStreamRangedDescription;

typedef struct HvChannelDescription {
    uint32_t mChannelLabel;
    uint32_t mChannelFlags;
    float mCoordinates[3];
} HvChannelDescription;

/* A channel layout with exactly two descriptions, the only one this driver
 * reports. */
typedef struct HvStereoChannelLayout {
    uint32_t mChannelLayoutTag;
    uint32_t mChannelBitmap;
    uint32_t mNumberChannelDescriptions;
    HvChannelDescription mChannelDescriptions[2];
} HvStereoChannelLayout;

typedef struct HvCustomPropertyInfo {
    uint32_t mSelector;
    uint32_t mPropertyDataType;
    uint32_t mQualifierDataType;
} HvCustomPropertyInfo;

/* Host times, here and in GetZeroTimeStamp, count the host clock's ticks: on
 * Linux the nanoseconds of CLOCK_MONOTONIC, which a host's own timers can
 * sleep on. */
typedef struct HvTimeStamp {
    double mSampleTime;
    uint64_t mHostTime;
    double mRateScalar;
    uint32_t mFlags;
    uint32_t mReserved;
} HvTimeStamp;

typedef struct AudioServerPlugInIOCycleInfo {
    uint64_t mIOCycleCounter;
    uint32_t mNominalIOBufferFrameSize;
    uint32_t mReserved;
    HvTimeStamp mInputTime;
    HvTimeStamp mOutputTime;
    HvTimeStamp mCurrentTime;
} AudioServerPlugInIOCycleInfo;

typedef struct HvClientInfo {
    uint32_t mClientID;
    int32_t mProcessID;
    HvBoolean mIsNativeEndian;
    HvValueRef mBundleID;
} HvClientInfo;

/* ---- The host ------------------------------------------------------------- */

typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

struct AudioServerPlugInHostInterface {
    HvStatus (*PropertiesChanged)(AudioServerPlugInHostRef host, AudioObjectID objectID, uint32_t count,
                                  const AudioObjectPropertyAddress* addresses);
    /* On success *outValue holds a value the caller owns, or null. */
    HvStatus (*CopyFromStorage)(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef* outValue);
    HvStatus (*WriteToStorage)(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef value);
    HvStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef host, AudioObjectID deviceID,
                                                 uint64_t changeAction, void* changeInfo);
};

/* ---- The driver ----------------------------------------------------------- */

typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

struct AudioServerPlugInDriverInterface {
    void* _reserved;
    HvResult (*QueryInterface)(void* driver, HvUUIDBytes interfaceID, void** outInterface);
    uint32_t (*AddRef)(void* driver);
    uint32_t (*Release)(void* driver);
    HvStatus (*Initialize)(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
    HvStatus (*CreateDevice)(AudioServerPlugInDriverRef driver, HvValueRef description,
                             const HvClientInfo* clientInfo, AudioObjectID* outDeviceID);
    HvStatus (*DestroyDevice)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID);
    HvStatus (*AddDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                const HvClientInfo* clientInfo);
    HvStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                   const HvClientInfo* clientInfo);
    HvStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                 uint64_t changeAction, void* changeInfo);
    HvStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                               uint64_t changeAction, void* changeInfo);
    HvBoolean (*HasProperty)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                             int32_t clientProcessID, const AudioObjectPropertyAddress* address);
    HvStatus (*IsPropertySettable)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                   int32_t clientProcessID, const AudioObjectPropertyAddress* address,
                                   HvBoolean* outIsSettable);
    HvStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                    int32_t clientProcessID, const AudioObjectPropertyAddress* address,
                                    uint32_t qualifierDataSize, const void* qualifierData,
                                    uint32_t* outDataSize);
    HvStatus (*GetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                int32_t clientProcessID, const AudioObjectPropertyAddress* address,
                                uint32_t qualifierDataSize, const void* qualifierData, uint32_t dataCapacity,
                                uint32_t* outDataSize, void* outData);
    HvStatus (*SetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                int32_t clientProcessID, const AudioObjectPropertyAddress* address,
                                uint32_t qualifierDataSize, const void* qualifierData, uint32_t dataSize,
                                const void* data);
    HvStatus (*StartIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t clientID);
    HvStatus (*StopIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t clientID);
    HvStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t clientID,
                                 double* outSampleTime, uint64_t* outHostTime, uint64_t* outSeed);
    HvStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                  uint32_t clientID, uint32_t operationID, HvBoolean* outWillDo,
                                  HvBoolean* outWillDoInPlace);
    HvStatus (*BeginIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t clientID,
                                 uint32_t operationID, uint32_t frameCount,
                                 const AudioServerPlugInIOCycleInfo* cycleInfo);
    HvStatus (*DoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                              AudioObjectID streamID, uint32_t clientID, uint32_t operationID,
                              uint32_t frameCount, const AudioServerPlugInIOCycleInfo* cycleInfo,
                              void* mainBuffer, void* secondaryBuffer);
    HvStatus (*EndIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t clientID,
                               uint32_t operationID, uint32_t frameCount,
                               const AudioServerPlugInIOCycleInfo* cycleInfo);
};

/* The module's only export. Returns the driver reference when requestedType
 * is the audio-server plug-in type 443ABAB8-E7B3-491A-B985-BEB9187030DB,
 * otherwise null. The allocator is not used. */
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
void* HalvorineMicrophone_Create(void* allocator, HvUUIDBytes requestedType);
typedef void* (*HalvorineMicrophoneFactory)(void* allocator, HvUUIDBytes requestedType);

/* ---- Layout checks -------------------------------------------------------- */

#ifdef __cplusplus
#define HV_LAYOUT_CHECK(condition, message) static_assert(condition, message)
#else
#define HV_LAYOUT_CHECK(condition, message) _Static_assert(condition, message)
#endif

HV_LAYOUT_CHECK(sizeof(HvUUIDBytes) == 16, "UUID is 16 bytes");
HV_LAYOUT_CHECK(sizeof(AudioObjectPropertyAddress) == 12, "property address is three words");
HV_LAYOUT_CHECK(sizeof(AudioStreamBasicDescription) == 40, "stream format is 40 bytes");
HV_LAYOUT_CHECK(offsetof(AudioStreamBasicDescription, mFormatID) == 8, "format identifier at 8");
HV_LAYOUT_CHECK(offsetof(AudioStreamBasicDescription, mReserved) == 36, "reserved word at 36");
HV_LAYOUT_CHECK(sizeof(AudioStreamRangedDescription) == 56, "ranged format is 56 bytes");
HV_LAYOUT_CHECK(offsetof(AudioStreamRangedDescription, mSampleRateRange) == 40, "range after the format");
HV_LAYOUT_CHECK(sizeof(HvChannelDescription) == 20, "channel description is 20 bytes");
HV_LAYOUT_CHECK(sizeof(HvStereoChannelLayout) == 52, "stereo channel layout is 52 bytes");
HV_LAYOUT_CHECK(sizeof(HvCustomPropertyInfo) == 12, "custom property entry is 12 bytes");
HV_LAYOUT_CHECK(sizeof(HvTimeStamp) == 32, "time stamp is 32 bytes");
HV_LAYOUT_CHECK(offsetof(AudioServerPlugInIOCycleInfo, mInputTime) == 16, "input time at 16");
HV_LAYOUT_CHECK(offsetof(AudioServerPlugInIOCycleInfo, mOutputTime) == 48, "output time at 48");
HV_LAYOUT_CHECK(sizeof(HvValue) == 48, "value header is 48 bytes");
HV_LAYOUT_CHECK(sizeof(AudioServerPlugInHostInterface) == 4 * sizeof(void*), "host table has four slots");
HV_LAYOUT_CHECK(sizeof(AudioServerPlugInDriverInterface) == 23 * sizeof(void*),
                "driver table is a reserved slot and 22 operations");
HV_LAYOUT_CHECK(offsetof(AudioServerPlugInDriverInterface, HasProperty) == 11 * sizeof(void*),
                "HasProperty in slot 11");
HV_LAYOUT_CHECK(offsetof(AudioServerPlugInDriverInterface, EndIOOperation) == 22 * sizeof(void*),
                "EndIOOperation in slot 22");

#ifdef __cplusplus
}
#endif

#endif
