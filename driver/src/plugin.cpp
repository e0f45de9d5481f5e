// The plug-in's frame: the factory, the interface table, reference counting,
// initialisation with the host, the refused and no-op operations and the
// sample-rate change cycle.

#include "codes.hpp"
#include "driver_state.hpp"
#include "operations.hpp"
#include "value.hpp"

#include <cstring>
#include <limits>
#include <optional>

namespace halvorine::driver {
namespace {

constexpr HvUUIDBytes plugInTypeUUID = HV_PLUGIN_TYPE_UUID;
constexpr HvUUIDBytes baseInterfaceUUID = HV_BASE_INTERFACE_UUID;
constexpr HvUUIDBytes driverInterfaceUUID = HV_DRIVER_INTERFACE_UUID;

constexpr HvValue boxAcquiredKey = constantString("box acquired");

bool sameUUID(const HvUUIDBytes& a, const HvUUIDBytes& b) {
    return std::memcmp(a.bytes, b.bytes, 16) == 0;
}

AudioServerPlugInDriverInterface gAudioServerPlugInDriverInterface = {
    nullptr,
    HalvorineMicrophone_QueryInterface,
    HalvorineMicrophone_AddRef,
    HalvorineMicrophone_Release,
    HalvorineMicrophone_Initialize,
    HalvorineMicrophone_CreateDevice,
    HalvorineMicrophone_DestroyDevice,
    HalvorineMicrophone_AddDeviceClient,
    HalvorineMicrophone_RemoveDeviceClient,
    HalvorineMicrophone_PerformDeviceConfigurationChange,
    HalvorineMicrophone_AbortDeviceConfigurationChange,
    HalvorineMicrophone_HasProperty,
    HalvorineMicrophone_IsPropertySettable,
    HalvorineMicrophone_GetPropertyDataSize,
    HalvorineMicrophone_GetPropertyData,
    HalvorineMicrophone_SetPropertyData,
    HalvorineMicrophone_StartIO,
    HalvorineMicrophone_StopIO,
    HalvorineMicrophone_GetZeroTimeStamp,
    HalvorineMicrophone_WillDoIOOperation,
    HalvorineMicrophone_BeginIOOperation,
    HalvorineMicrophone_DoIOOperation,
    HalvorineMicrophone_EndIOOperation,
};
AudioServerPlugInDriverInterface* gAudioServerPlugInDriverInterfacePtr = &gAudioServerPlugInDriverInterface;

// The stored acquisition state; none when nothing usable is stored.
std::optional<bool> storedAcquisition(AudioServerPlugInHostRef host) {
    if (host->CopyFromStorage == nullptr) {
        return std::nullopt;
    }
    HvValueRef copied = nullptr;
    HvStatus status = host->CopyFromStorage(host, &boxAcquiredKey, &copied);
    // Only a value actually returned is ours to release, whatever the status.
    ValueRef value = ValueRef::adopt(copied);
    if (status != noError || !value) {
        return std::nullopt;
    }
    switch (value.get()->type) {
    case kHvValueBoolean:
        return value.get()->integer != 0;
    case kHvValueNumber:
        return int32Of(*value.get()) != 0;
    default:
        return std::nullopt;
    }
}

} // namespace

AudioServerPlugInDriverRef driverRef() {
    return &gAudioServerPlugInDriverInterfacePtr;
}

} // namespace halvorine::driver

using namespace halvorine::driver;

extern "C" {

void* HalvorineMicrophone_Create(void*, HvUUIDBytes requestedType) {
    return sameUUID(requestedType, plugInTypeUUID) ? driverRef() : nullptr;
}

HvResult HalvorineMicrophone_QueryInterface(void* driver, HvUUIDBytes interfaceID, void** outInterface) {
    if (!isDriver(driver)) {
        return badObject;
    }
    if (outInterface == nullptr) {
        return illegalOperation;
    }
    if (!sameUUID(interfaceID, baseInterfaceUUID) && !sameUUID(interfaceID, driverInterfaceUUID)) {
        return HV_RESULT_NO_INTERFACE;
    }
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        if (gPlugIn_RefCount < std::numeric_limits<std::uint32_t>::max()) {
            ++gPlugIn_RefCount;
        }
    }
    *outInterface = driverRef();
    return noError;
}

uint32_t HalvorineMicrophone_AddRef(void* driver) {
    if (!isDriver(driver)) {
        return 0;
    }
    std::lock_guard lock(gPlugIn_StateMutex);
    if (gPlugIn_RefCount < std::numeric_limits<std::uint32_t>::max()) {
        ++gPlugIn_RefCount;
    }
    return gPlugIn_RefCount;
}

uint32_t HalvorineMicrophone_Release(void* driver) {
    if (!isDriver(driver)) {
        return 0;
    }
    // Everything is static: a count of 0 frees nothing.
    std::lock_guard lock(gPlugIn_StateMutex);
    if (gPlugIn_RefCount > 0) {
        --gPlugIn_RefCount;
    }
    return gPlugIn_RefCount;
}

HvStatus HalvorineMicrophone_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host) {
    if (!isDriver(driver)) {
        return badObject;
    }
    if (host == nullptr) {
        return illegalOperation;
    }
    gPlugIn_Host = host;
    std::optional<bool> acquired = storedAcquisition(host);
    ValueRef oldName;
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        gBox_Acquired = acquired.value_or(true);
        // The name is never restored from storage: every start shows the
        // default.
        oldName = restoreDefaultBoxName();
        gDevice_HostTicksPerFrame = hostTicksPerFrame(gDevice_SampleRate);
    }
    return noError;
}

HvStatus HalvorineMicrophone_CreateDevice(AudioServerPlugInDriverRef driver, HvValueRef, const HvClientInfo*,
                                          AudioObjectID*) {
    return isDriver(driver) ? unsupportedOperation : badObject;
}

HvStatus HalvorineMicrophone_DestroyDevice(AudioServerPlugInDriverRef driver, AudioObjectID) {
    return isDriver(driver) ? unsupportedOperation : badObject;
}

HvStatus HalvorineMicrophone_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                             const HvClientInfo*) {
    return isDriver(driver) && deviceID == deviceObject ? noError : badObject;
}

HvStatus HalvorineMicrophone_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                const HvClientInfo*) {
    return isDriver(driver) && deviceID == deviceObject ? noError : badObject;
}

HvStatus HalvorineMicrophone_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                              AudioObjectID deviceID, uint64_t changeAction,
                                                              void*) {
    if (!isDriver(driver) || deviceID != deviceObject || (changeAction != 48000 && changeAction != 44100)) {
        return badObject;
    }
    std::lock_guard lock(gPlugIn_StateMutex);
    gDevice_SampleRate = static_cast<double>(changeAction);
    gDevice_HostTicksPerFrame = hostTicksPerFrame(gDevice_SampleRate);
    return noError;
}

HvStatus HalvorineMicrophone_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                            AudioObjectID deviceID, uint64_t, void*) {
    return isDriver(driver) && deviceID == deviceObject ? noError : badObject;
}

} // extern "C"
