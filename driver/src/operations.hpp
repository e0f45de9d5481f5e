#pragma once

// The driver's operations, reached by the host only through the interface
// table; none is exported from the module.

#include "halvorine/driver/audio_plugin.h"

extern "C" {

HvResult HalvorineMicrophone_QueryInterface(void* driver, HvUUIDBytes interfaceID, void** outInterface);
uint32_t HalvorineMicrophone_AddRef(void* driver);
uint32_t HalvorineMicrophone_Release(void* driver);
HvStatus HalvorineMicrophone_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
HvStatus HalvorineMicrophone_CreateDevice(AudioServerPlugInDriverRef driver, HvValueRef description,
                                          const HvClientInfo* clientInfo, AudioObjectID* outDeviceID);
HvStatus HalvorineMicrophone_DestroyDevice(AudioServerPlugInDriverRef driver, AudioObjectID deviceID);
HvStatus HalvorineMicrophone_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                             const HvClientInfo* clientInfo);
HvStatus HalvorineMicrophone_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                                const HvClientInfo* clientInfo);
HvStatus HalvorineMicrophone_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                              AudioObjectID deviceID, uint64_t changeAction,
                                                              void* changeInfo);
HvStatus HalvorineMicrophone_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                            AudioObjectID deviceID, uint64_t changeAction,
                                                            void* changeInfo);
HvBoolean HalvorineMicrophone_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                          int32_t clientProcessID, const AudioObjectPropertyAddress* address);
HvStatus HalvorineMicrophone_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                                int32_t clientProcessID,
                                                const AudioObjectPropertyAddress* address,
                                                HvBoolean* outIsSettable);
HvStatus HalvorineMicrophone_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                                 int32_t clientProcessID,
                                                 const AudioObjectPropertyAddress* address,
                                                 uint32_t qualifierDataSize, const void* qualifierData,
                                                 uint32_t* outDataSize);
HvStatus HalvorineMicrophone_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                             int32_t clientProcessID,
                                             const AudioObjectPropertyAddress* address,
                                             uint32_t qualifierDataSize, const void* qualifierData,
                                             uint32_t dataCapacity, uint32_t* outDataSize, void* outData);
HvStatus HalvorineMicrophone_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                             int32_t clientProcessID,
                                             const AudioObjectPropertyAddress* address,
                                             uint32_t qualifierDataSize, const void* qualifierData,
                                             uint32_t dataSize, const void* data);
HvStatus HalvorineMicrophone_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                     uint32_t clientID);
HvStatus HalvorineMicrophone_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                    uint32_t clientID);
HvStatus HalvorineMicrophone_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                              uint32_t clientID, double* outSampleTime, uint64_t* outHostTime,
                                              uint64_t* outSeed);
HvStatus HalvorineMicrophone_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                               uint32_t clientID, uint32_t operationID, HvBoolean* outWillDo,
                                               HvBoolean* outWillDoInPlace);
HvStatus HalvorineMicrophone_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                              uint32_t clientID, uint32_t operationID, uint32_t frameCount,
                                              const AudioServerPlugInIOCycleInfo* cycleInfo);
HvStatus HalvorineMicrophone_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                           AudioObjectID streamID, uint32_t clientID, uint32_t operationID,
                                           uint32_t frameCount, const AudioServerPlugInIOCycleInfo* cycleInfo,
                                           void* mainBuffer, void* secondaryBuffer);
HvStatus HalvorineMicrophone_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID deviceID,
                                            uint32_t clientID, uint32_t operationID, uint32_t frameCount,
                                            const AudioServerPlugInIOCycleInfo* cycleInfo);
}
