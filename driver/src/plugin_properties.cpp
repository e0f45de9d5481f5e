// Properties of the plug-in (object 1), the box (object 2) and the device
// (object 3).

#include "driver_state.hpp"
#include "host_calls.hpp"
#include "ports.hpp"
#include "property_table.hpp"
#include "value.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

namespace halvorine::driver {
namespace {

constexpr HvValue manufacturerText = constantString("Apple Inc.");
constexpr HvValue emptyText = constantString("");
constexpr HvValue customPropertyText = constantString("HalvorineMicrophone PlugIn Custom Property");
constexpr HvValue modelText = constantString("Null Model");
constexpr HvValue serialText = constantString("00000001");
constexpr HvValue firmwareText = constantString("1.0");
constexpr HvValue boxUIDText = constantString("app.halvorine.microphone.box");
constexpr HvValue deviceNameText = constantString("Halvorine Microphone");
constexpr HvValue deviceManufacturerText = constantString("Halvorine");
constexpr HvValue deviceUIDText = constantString("app.halvorine.microphone.device");
constexpr HvValue modelUIDText = constantString("app.halvorine.microphone.model");
constexpr HvValue masterElementText = constantString("MasterElementName");
constexpr HvValue leftElementText = constantString("LeftElementName");
constexpr HvValue rightElementText = constantString("RightElementName");
constexpr HvValue unknownElementText = constantString("unknown");
constexpr HvValue boxAcquiredKey = constantString("box acquired");
constexpr HvValue trueValue{&constantFunctions, kHvValueBoolean, 1, nullptr, 0, 1, 1.0};
constexpr HvValue falseValue{&constantFunctions, kHvValueBoolean, 1, nullptr, 0, 0, 0.0};

constexpr auto bundleID = "app.halvorine.microphone";
constexpr auto iconResource = "DeviceIcon.icns";
constexpr auto identifyDelay = std::chrono::seconds(2);
constexpr std::uint32_t zeroTimeStampPeriod = 16384;
constexpr std::uint32_t inputLatency = 2048;

// Hands out a reference the caller will own.
void appendReference(Value& value, HvValueRef reference) {
    value.append(reference);
}

// 0 when the qualifier holds no string equal to `expected`.
std::uint32_t translate(const Query& query, std::string_view expected, AudioObjectID object) {
    auto text = stringOf(query.qualifierValue());
    return text && *text == expected ? object : noObject;
}

void describeQualifier(const Query& query) {
    ports().log->debug("custom property qualifier: " + describe(query.qualifierValue()));
}

// ---- plug-in ---------------------------------------------------------------

constexpr Property plugInProperties[] = {
    {fourCC("bcls"), Shape::fixed, 4},
    {fourCC("clas"), Shape::fixed, 4},
    {fourCC("stdv"), Shape::fixed, 4},
    {fourCC("lmak"), Shape::fixed, 8},
    {fourCC("ownd"), Shape::list, 4},
    {fourCC("box#"), Shape::list, 4},
    {fourCC("uidb"), Shape::fixed, 4, false, Presence::always, 8},
    {fourCC("dev#"), Shape::list, 4},
    {fourCC("uidd"), Shape::fixed, 4, false, Presence::always, 8},
    {fourCC("rsrc"), Shape::fixed, 8},
    {fourCC("cust"), Shape::fixed, sizeof(HvCustomPropertyInfo)},
    {fourCC("PCst"), Shape::fixed, 8, true, Presence::always, 8, true, Guard::none},
};

HvStatus readPlugIn(const Property& property, const Query& query, Value& value) {
    switch (property.selector) {
    case fourCC("bcls"):
        value.append(fourCC("aobj"));
        break;
    case fourCC("clas"):
        value.append(fourCC("aplg"));
        break;
    case fourCC("stdv"):
        value.append(std::uint32_t{noObject});
        break;
    case fourCC("lmak"):
        appendReference(value, &manufacturerText);
        break;
    case fourCC("ownd"):
        value.append(std::uint32_t{boxObject});
        if (gBox_Acquired) {
            value.append(std::uint32_t{deviceObject});
        }
        break;
    case fourCC("box#"):
        value.append(std::uint32_t{boxObject});
        break;
    case fourCC("uidb"):
        value.append(translate(query, "app.halvorine.microphone.box", boxObject));
        break;
    case fourCC("dev#"):
        if (gBox_Acquired) {
            value.append(std::uint32_t{deviceObject});
        }
        break;
    case fourCC("uidd"):
        // The device keeps its identifier while the box is not acquired.
        value.append(translate(query, "app.halvorine.microphone.device", deviceObject));
        break;
    case fourCC("rsrc"):
        appendReference(value, &emptyText);
        break;
    case fourCC("cust"):
        value.append(HvCustomPropertyInfo{fourCC("PCst"), fourCC("cfst"), fourCC("plst")});
        break;
    case fourCC("PCst"):
        describeQualifier(query);
        appendReference(value, &customPropertyText);
        break;
    }
    return noError;
}

HvStatus writePlugIn(const Property&, const Query& query, const void* data) {
    // Only the custom property is settable; a set only shows what it got.
    describeQualifier(query);
    ports().log->debug("custom property data: " + describe(readData<HvValueRef>(data)));
    return noError;
}

void inspectPlugInSizeQuery(const Property&, const Query& query) {
    describeQualifier(query);
}

// ---- box -------------------------------------------------------------------

constexpr Property boxProperties[] = {
    {fourCC("bcls"), Shape::fixed, 4},
    {fourCC("clas"), Shape::fixed, 4},
    {fourCC("stdv"), Shape::fixed, 4},
    {fourCC("lnam"), Shape::fixed, 8, true},
    {fourCC("lmod"), Shape::fixed, 8},
    {fourCC("lmak"), Shape::fixed, 8},
    {fourCC("ownd"), Shape::list, 4},
    {fourCC("iden"), Shape::fixed, 4, true},
    {fourCC("snum"), Shape::fixed, 8},
    {fourCC("fwvn"), Shape::fixed, 8},
    {fourCC("buid"), Shape::fixed, 8},
    {fourCC("tran"), Shape::fixed, 4},
    {fourCC("bhau"), Shape::fixed, 4},
    {fourCC("bhvi"), Shape::fixed, 4},
    {fourCC("bhmi"), Shape::fixed, 4},
    {fourCC("bpro"), Shape::fixed, 4},
    {fourCC("bxon"), Shape::fixed, 4, true},
    {fourCC("bxof"), Shape::fixed, 4},
    // Read while acquired with a capacity below 4, this list answers "!siz".
    {fourCC("bdv#"), Shape::wholeList, 4},
};

HvStatus readBox(const Property& property, const Query&, Value& value) {
    switch (property.selector) {
    case fourCC("bcls"):
        value.append(fourCC("aobj"));
        break;
    case fourCC("clas"):
        value.append(fourCC("abox"));
        break;
    case fourCC("stdv"):
        value.append(std::uint32_t{plugInObject});
        break;
    case fourCC("lnam"):
        appendReference(value, HvRetain(gBox_Name));
        break;
    case fourCC("lmod"):
        appendReference(value, &modelText);
        break;
    case fourCC("lmak"):
        appendReference(value, &manufacturerText);
        break;
    case fourCC("ownd"):
        break;
    case fourCC("snum"):
        appendReference(value, &serialText);
        break;
    case fourCC("fwvn"):
        appendReference(value, &firmwareText);
        break;
    case fourCC("buid"):
        appendReference(value, &boxUIDText);
        break;
    case fourCC("tran"):
        value.append(fourCC("virt"));
        break;
    case fourCC("bhau"):
        value.append(std::uint32_t{1});
        break;
    case fourCC("bxon"):
        value.append(std::uint32_t{gBox_Acquired ? 1u : 0u});
        break;
    case fourCC("bdv#"):
        if (gBox_Acquired) {
            value.append(std::uint32_t{deviceObject});
        }
        break;
    default: // "iden", "bhvi", "bhmi", "bpro", "bxof"
        value.append(std::uint32_t{0});
        break;
    }
    return noError;
}

HvStatus setBoxName(const void* data) {
    // A read must never hand out null or a value that is not a string.
    HvValueRef name = readData<HvValueRef>(data);
    if (!stringOf(name)) {
        return illegalOperation;
    }
    // The caller's reference keeps the name alive for this call, so it is
    // retained before the lock; the old one is released after it. Both are
    // the host's own code, which may call back into the driver.
    ValueRef newName = ValueRef::retain(name);
    ValueRef oldName;
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        oldName = ValueRef::adopt(std::exchange(gBox_Name, newName.handOut()));
    }
    notifyChanged(boxObject, {fourCC("lnam")});
    return noError;
}

HvStatus setAcquired(const void* data) {
    bool acquired = readData<std::uint32_t>(data) != 0;
    bool changed = false;
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        if (acquired != gBox_Acquired) {
            changed = true;
            gBox_Acquired = acquired;
            AudioServerPlugInHostRef host = gPlugIn_Host.load();
            if (host != nullptr && host->WriteToStorage != nullptr) {
                host->WriteToStorage(host, &boxAcquiredKey, acquired ? &trueValue : &falseValue);
            }
        }
    }
    if (changed) {
        notifyChanged(boxObject, {fourCC("bxon"), fourCC("bdv#")});
        notifyChangedLater(plugInObject, {fourCC("dev#")});
    }
    return noError;
}

HvStatus writeBox(const Property& property, const Query&, const void* data) {
    switch (property.selector) {
    case fourCC("lnam"):
        return setBoxName(data);
    case fourCC("bxon"):
        return setAcquired(data);
    default: // "iden": nothing to store, only the delayed notification
        notifyChangedLater(boxObject, {fourCC("iden")}, identifyDelay);
        return noError;
    }
}

// Identifying is logged for every attempt, before its size is checked.
void announceBoxSet(const Property& property) {
    if (property.selector == fourCC("iden")) {
        ports().log->notice(
            "The identify property has been set on the Box implemented by the HalvorineMicrophone driver.");
    }
}

// ---- device ----------------------------------------------------------------

constexpr Property deviceProperties[] = {
    {fourCC("bcls"), Shape::fixed, 4},
    {fourCC("clas"), Shape::fixed, 4},
    {fourCC("stdv"), Shape::fixed, 4},
    {fourCC("lnam"), Shape::fixed, 8},
    {fourCC("lmak"), Shape::fixed, 8},
    {fourCC("uid "), Shape::fixed, 8},
    {fourCC("muid"), Shape::fixed, 8},
    {fourCC("tran"), Shape::fixed, 4},
    {fourCC("akin"), Shape::list, 4},
    {fourCC("clkd"), Shape::fixed, 4},
    {fourCC("livn"), Shape::fixed, 4},
    {fourCC("goin"), Shape::fixed, 4},
    {fourCC("dflt"), Shape::fixed, 4, false, Presence::inputOrOutputScope},
    {fourCC("sflt"), Shape::fixed, 4, false, Presence::inputOrOutputScope},
    {fourCC("ltnc"), Shape::fixed, 4, false, Presence::inputOrOutputScope},
    {fourCC("saft"), Shape::fixed, 4, false, Presence::inputOrOutputScope},
    {fourCC("stm#"), Shape::list, 4},
    {fourCC("ctrl"), Shape::list, 4},
    {fourCC("ownd"), Shape::list, 4},
    {fourCC("nsrt"), Shape::fixed, 8, true},
    {fourCC("nsr#"), Shape::list, sizeof(HvValueRange)},
    {fourCC("icon"), Shape::fixed, 8, false, Presence::always, 0, false, Guard::none},
    {fourCC("hidn"), Shape::fixed, 4},
    {fourCC("dch2"), Shape::fixed, 8, false, Presence::inputOrOutputScope},
    {fourCC("srnd"), Shape::fixed, sizeof(HvStereoChannelLayout), false, Presence::inputOrOutputScope},
    {fourCC("ring"), Shape::fixed, 4},
    {fourCC("lchn"), Shape::fixed, 8, false, Presence::firstThreeElements},
};

void appendObjects(Value& value, std::initializer_list<AudioObjectID> objects) {
    for (auto object : objects) {
        value.append(std::uint32_t{object});
    }
}

HvStatus readDevice(const Property& property, const Query& query, Value& value) {
    const std::uint32_t scope = query.address.mScope;
    switch (property.selector) {
    case fourCC("bcls"):
        value.append(fourCC("aobj"));
        break;
    case fourCC("clas"):
        value.append(fourCC("adev"));
        break;
    case fourCC("stdv"):
        value.append(std::uint32_t{plugInObject});
        break;
    case fourCC("lnam"):
        appendReference(value, &deviceNameText);
        break;
    case fourCC("lmak"):
        appendReference(value, &deviceManufacturerText);
        break;
    case fourCC("uid "):
        appendReference(value, &deviceUIDText);
        break;
    case fourCC("muid"):
        appendReference(value, &modelUIDText);
        break;
    case fourCC("tran"):
        value.append(fourCC("virt"));
        break;
    case fourCC("akin"):
        appendObjects(value, {deviceObject});
        break;
    case fourCC("livn"):
        value.append(std::uint32_t{1});
        break;
    case fourCC("goin"):
        value.append(std::uint32_t{gDevice_IOIsRunning != 0 ? 1u : 0u});
        break;
    case fourCC("dflt"):
        value.append(std::uint32_t{scope == inputScope ? 1u : 0u});
        break;
    case fourCC("ltnc"):
        value.append(scope == inputScope ? inputLatency : 0u);
        break;
    case fourCC("stm#"):
        if (scope == globalScope) {
            appendObjects(value, {inputStreamObject, outputStreamObject});
        } else if (scope == inputScope) {
            appendObjects(value, {inputStreamObject});
        } else if (scope == outputScope) {
            appendObjects(value, {outputStreamObject});
        }
        break;
    case fourCC("ctrl"):
        appendObjects(value, {inputVolumeObject, inputMuteObject, inputDataSourceObject, outputVolumeObject,
                              outputMuteObject, outputDataSourceObject, playThruDestinationObject});
        break;
    case fourCC("ownd"):
        if (scope == globalScope) {
            appendObjects(value, {inputStreamObject, inputVolumeObject, inputMuteObject,
                                  inputDataSourceObject, outputStreamObject, outputVolumeObject,
                                  outputMuteObject, outputDataSourceObject, playThruDestinationObject});
        } else if (scope == inputScope) {
            appendObjects(value,
                          {inputStreamObject, inputVolumeObject, inputMuteObject, inputDataSourceObject});
        } else if (scope == outputScope) {
            appendObjects(value,
                          {outputStreamObject, outputVolumeObject, outputMuteObject, outputDataSourceObject});
        }
        break;
    case fourCC("nsrt"):
        value.append(gDevice_SampleRate);
        break;
    case fourCC("nsr#"):
        // The advertised list stays as clients have always seen it: 48000
        // twice, although a set of 44100 is accepted.
        value.append(HvValueRange{defaultSampleRate, defaultSampleRate});
        value.append(HvValueRange{defaultSampleRate, defaultSampleRate});
        break;
    case fourCC("icon"): {
        auto url = ports().resources->resourceURL(bundleID, iconResource);
        if (!url) {
            return unspecified;
        }
        appendReference(value, makeURL(*url).handOut());
        break;
    }
    case fourCC("dch2"):
        value.append(std::uint32_t{1});
        value.append(std::uint32_t{2});
        break;
    case fourCC("srnd"): {
        HvStereoChannelLayout layout{};
        layout.mNumberChannelDescriptions = 2;
        layout.mChannelDescriptions[0].mChannelLabel = 1;
        layout.mChannelDescriptions[1].mChannelLabel = 2;
        value.append(layout);
        break;
    }
    case fourCC("ring"):
        value.append(zeroTimeStampPeriod);
        break;
    case fourCC("lchn"): {
        const std::uint32_t element = query.address.mElement;
        appendReference(value, element == 0   ? &masterElementText
                               : element == 1 ? &leftElementText
                               : element == 2 ? &rightElementText
                                              : &unknownElementText);
        break;
    }
    default: // "clkd", "sflt", "saft", "hidn"
        value.append(std::uint32_t{0});
        break;
    }
    return noError;
}

HvStatus writeDevice(const Property&, const Query&, const void* data) {
    // Only the nominal rate is settable.
    double rate = readData<double>(data);
    if (!supportedSampleRate(rate)) {
        return illegalOperation;
    }
    bool differs = false;
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        differs = rate != gDevice_SampleRate;
    }
    if (differs) {
        // The rate itself changes only when the host performs the change.
        requestRateChange(rate);
        notifyChanged(deviceObject, {fourCC("nsrt")});
    }
    return noError;
}

} // namespace

const ObjectKind plugInKind{plugInProperties, readPlugIn, writePlugIn, inspectPlugInSizeQuery};
const ObjectKind boxKind{boxProperties, readBox, writeBox, nullptr, announceBoxSet};
const ObjectKind deviceKind{deviceProperties, readDevice, writeDevice};

} // namespace halvorine::driver
