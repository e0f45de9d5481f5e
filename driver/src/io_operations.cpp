#include "driver_state.hpp"
#include "operations.hpp"
#include "codes.hpp"

namespace halvorine::driver {
void resetIOState() {}
} // namespace halvorine::driver

using namespace halvorine::driver;

extern "C" {

HvStatus HalvorineMicrophone_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t) {
    return isDriver(driver) && deviceID == deviceObject ? unsupportedOperation : badObject;
}
HvStatus HalvorineMicrophone_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t) {
    return isDriver(driver) && deviceID == deviceObject ? unsupportedOperation : badObject;
}
HvStatus HalvorineMicrophone_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t,
                                              double*, uint64_t*, uint64_t*) {
    return isDriver(driver) && deviceID == deviceObject ? unsupportedOperation : badObject;
}
HvStatus HalvorineMicrophone_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t,
                                               uint32_t, HvBoolean*, HvBoolean*) {
    return isDriver(driver) && deviceID == deviceObject ? unsupportedOperation : badObject;
}
HvStatus HalvorineMicrophone_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t,
                                              uint32_t, uint32_t, const AudioServerPlugInIOCycleInfo*) {
    return isDriver(driver) && deviceID == deviceObject ? unsupportedOperation : badObject;
}
HvStatus HalvorineMicrophone_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                           AudioObjectID, uint32_t, uint32_t, uint32_t,
                                           const AudioServerPlugInIOCycleInfo*, void*, void*) {
    return isDriver(driver) && deviceID == deviceObject ? unsupportedOperation : badObject;
}
HvStatus HalvorineMicrophone_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID, uint32_t,
                                            uint32_t, uint32_t, const AudioServerPlugInIOCycleInfo*) {
    return isDriver(driver) && deviceID == deviceObject ? unsupportedOperation : badObject;
}
}
