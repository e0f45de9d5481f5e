// The five property operations: the checks every object shares, then the
// object's own table and handlers.

#include "driver_state.hpp"
#include "operations.hpp"
#include "property_table.hpp"

#include <algorithm>
#include <mutex>

namespace halvorine::driver {
namespace {

// A set's qualifier and data size (answering "!siz"), then its pointers
// (answering "nope").
HvStatus checkSet(const Property& property, const Query& query, std::uint32_t size, const void* data) {
    if ((property.qualifierSize != 0 && query.qualifierSize != property.qualifierSize) ||
        size != property.size) {
        return badPropertySize;
    }
    if (data == nullptr || (property.qualifierSize != 0 && query.qualifier == nullptr)) {
        return illegalOperation;
    }
    return noError;
}

const ObjectKind* kindOf(AudioObjectID object) {
    switch (object) {
    case plugInObject:
        return &plugInKind;
    case boxObject:
        return &boxKind;
    case deviceObject:
        return &deviceKind;
    case inputStreamObject:
    case outputStreamObject:
        return &streamKind;
    case inputVolumeObject:
    case outputVolumeObject:
        return &volumeKind;
    case inputMuteObject:
    case outputMuteObject:
        return &muteKind;
    case inputDataSourceObject:
    case outputDataSourceObject:
    case playThruDestinationObject:
        return &selectorKind;
    default:
        return nullptr;
    }
}

const Property* find(const ObjectKind& kind, std::uint32_t selector) {
    auto it = std::find_if(kind.properties.begin(), kind.properties.end(),
                           [selector](const Property& p) { return p.selector == selector; });
    return it == kind.properties.end() ? nullptr : &*it;
}

// The checks shared by the operations, in their order: the driver, the
// address, the object, the selector.
struct Target {
    HvStatus status = noError;
    const ObjectKind* kind = nullptr;
    const Property* property = nullptr;
};

Target resolve(const void* driver, AudioObjectID object, const AudioObjectPropertyAddress* address,
               bool outPointersPresent) {
    if (!isDriver(driver)) {
        return {badObject};
    }
    if (address == nullptr || !outPointersPresent) {
        return {illegalOperation};
    }
    const ObjectKind* kind = kindOf(object);
    if (kind == nullptr) {
        return {badObject};
    }
    const Property* property = find(*kind, address->mSelector);
    if (property == nullptr) {
        return {unknownProperty};
    }
    return {noError, kind, property};
}

bool present(const Property& property, const AudioObjectPropertyAddress& address) {
    switch (property.presence) {
    case Presence::always:
        return true;
    case Presence::inputOrOutputScope:
        return address.mScope == inputScope || address.mScope == outputScope;
    case Presence::firstThreeElements:
        return address.mElement <= 2;
    }
    return false;
}

std::unique_lock<std::mutex> lockFor(const Property& property) {
    if (property.guard == Guard::none) {
        return std::unique_lock(gPlugIn_StateMutex, std::defer_lock);
    }
    return std::unique_lock(gPlugIn_StateMutex);
}

// The full size of a value; lists are read to be measured.
HvStatus sizeOf(const ObjectKind& kind, const Property& property, const Query& query, std::uint32_t& size) {
    if (property.shape == Shape::fixed) {
        size = property.size;
        return noError;
    }
    Value value;
    HvStatus status = kind.read(property, query, value);
    if (status == noError) {
        size = value.size();
    }
    return status;
}

} // namespace
} // namespace halvorine::driver

using namespace halvorine::driver;

extern "C" {

HvBoolean HalvorineMicrophone_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID objectID, int32_t,
                                          const AudioObjectPropertyAddress* address) {
    Target target = resolve(driver, objectID, address, true);
    return target.status == noError && present(*target.property, *address) ? 1 : 0;
}

HvStatus HalvorineMicrophone_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                                int32_t, const AudioObjectPropertyAddress* address,
                                                HvBoolean* outIsSettable) {
    Target target = resolve(driver, objectID, address, outIsSettable != nullptr);
    if (target.status != noError) {
        return target.status;
    }
    *outIsSettable = target.property->settable ? 1 : 0;
    return noError;
}

HvStatus HalvorineMicrophone_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                                 int32_t, const AudioObjectPropertyAddress* address,
                                                 uint32_t qualifierDataSize, const void* qualifierData,
                                                 uint32_t* outDataSize) {
    Target target = resolve(driver, objectID, address, outDataSize != nullptr);
    if (target.status != noError) {
        return target.status;
    }
    const Property& property = *target.property;
    Query query{objectID, *address, qualifierDataSize, qualifierData};
    if (property.qualifiedSizeQuery) {
        if (qualifierDataSize != property.qualifierSize) {
            return badPropertySize;
        }
        if (qualifierData == nullptr) {
            return illegalOperation;
        }
        target.kind->inspectSizeQuery(property, query);
    }
    std::unique_lock lock = lockFor(property);
    std::uint32_t size = 0;
    HvStatus status = sizeOf(*target.kind, property, query, size);
    if (status == noError) {
        *outDataSize = size;
    }
    return status;
}

HvStatus HalvorineMicrophone_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                             int32_t, const AudioObjectPropertyAddress* address,
                                             uint32_t qualifierDataSize, const void* qualifierData,
                                             uint32_t dataCapacity, uint32_t* outDataSize, void* outData) {
    Target target = resolve(driver, objectID, address, outDataSize != nullptr && outData != nullptr);
    if (target.status != noError) {
        return target.status;
    }
    const Property& property = *target.property;
    if (property.qualifierSize != 0 && qualifierDataSize != property.qualifierSize) {
        return badPropertySize;
    }
    if (property.shape == Shape::fixed && dataCapacity < property.size) {
        return badPropertySize;
    }
    if (property.qualifierSize != 0 && qualifierData == nullptr) {
        return illegalOperation;
    }
    Query query{objectID, *address, qualifierDataSize, qualifierData};
    Value value;
    if (property.shape == Shape::fixed) {
        // Starts from the caller's bytes: a reader may convert what it finds
        // there, and leaves fields it does not own as they were.
        std::memcpy(value.data(), outData, property.size);
    }
    std::unique_lock lock = lockFor(property);
    HvStatus status = target.kind->read(property, query, value);
    if (status != noError) {
        return status;
    }
    std::uint32_t size = value.size();
    switch (property.shape) {
    case Shape::fixed:
        size = property.size;
        break;
    case Shape::list:
        size = std::min(size, dataCapacity / property.size * property.size);
        break;
    case Shape::wholeList:
        if (dataCapacity < size) {
            return badPropertySize;
        }
        break;
    }
    std::memcpy(outData, value.data(), size);
    *outDataSize = size;
    return noError;
}

HvStatus HalvorineMicrophone_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID objectID,
                                             int32_t, const AudioObjectPropertyAddress* address,
                                             uint32_t qualifierDataSize, const void* qualifierData,
                                             uint32_t dataSize, const void* data) {
    Target target = resolve(driver, objectID, address, true);
    if (target.status != noError) {
        return target.status;
    }
    if (!target.property->settable) {
        return unknownProperty;
    }
    const Property& property = *target.property;
    if (target.kind->announceSet != nullptr) {
        target.kind->announceSet(property);
    }
    Query query{objectID, *address, qualifierDataSize, qualifierData};
    HvStatus status = checkSet(property, query, dataSize, data);
    if (status != noError) {
        return status;
    }
    return target.kind->write(property, query, data);
}

} // extern "C"
