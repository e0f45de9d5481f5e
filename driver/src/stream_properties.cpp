// Properties of the two streams (objects 4 and 8) and the seven controls
// (objects 5-7 and 9-12).

#include "driver_state.hpp"
#include "host_calls.hpp"
#include "property_table.hpp"
#include "value.hpp"
#include "volume_scale.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace halvorine::driver {
namespace {

constexpr HvValue inputStreamName = constantString("InputStreamName");
constexpr HvValue outputStreamName = constantString("OutputStreamName");

constexpr std::uint32_t linearPCM = fourCC("lpcm");
constexpr std::uint32_t floatPackedFlags = 9;
constexpr std::uint32_t bytesPerFrame = 8;
constexpr std::uint32_t channels = 2;
constexpr std::uint32_t bitsPerChannel = 32;
constexpr std::uint32_t selectorItems = 4;

bool isInput(AudioObjectID object) {
    return object >= inputStreamObject && object <= inputDataSourceObject;
}

// Every field of the one format, without the reserved word: a read leaves
// that as the caller's buffer holds it.
void appendFormat(Value& value, double sampleRate) {
    value.append(sampleRate);
    for (std::uint32_t field :
         {linearPCM, floatPackedFlags, bytesPerFrame, 1u, bytesPerFrame, channels, bitsPerChannel}) {
        value.append(field);
    }
}

void appendRangedFormat(Value& value) {
    AudioStreamRangedDescription ranged{};
    ranged.mFormat = {
        defaultSampleRate, linearPCM, floatPackedFlags, bytesPerFrame, 1, bytesPerFrame, channels,
        bitsPerChannel,    0};
    ranged.mSampleRateRange = {defaultSampleRate, defaultSampleRate};
    value.append(ranged);
}

// Sets a flag under the state lock; true when it changed.
template <class T> bool exchangeUnderLock(T& stored, T next) {
    std::lock_guard lock(gPlugIn_StateMutex);
    if (stored == next) {
        return false;
    }
    stored = next;
    return true;
}

// ---- streams ---------------------------------------------------------------

constexpr Property streamProperties[] = {
    {fourCC("bcls"), Shape::fixed, 4},
    {fourCC("clas"), Shape::fixed, 4},
    {fourCC("stdv"), Shape::fixed, 4},
    {fourCC("lnam"), Shape::fixed, 8},
    {fourCC("ownd"), Shape::list, 4},
    {fourCC("sact"), Shape::fixed, 4, true},
    {fourCC("sdir"), Shape::fixed, 4},
    {fourCC("term"), Shape::fixed, 4},
    {fourCC("schn"), Shape::fixed, 4},
    {fourCC("ltnc"), Shape::fixed, 4},
    {fourCC("sfmt"), Shape::fixed, sizeof(AudioStreamBasicDescription), true},
    {fourCC("pft "), Shape::fixed, sizeof(AudioStreamBasicDescription), true},
    {fourCC("sfma"), Shape::list, sizeof(AudioStreamRangedDescription)},
    {fourCC("pfta"), Shape::list, sizeof(AudioStreamRangedDescription)},
};

HvStatus readStream(const Property& property, const Query& query, Value& value) {
    const bool input = query.object == inputStreamObject;
    switch (property.selector) {
    case fourCC("bcls"):
        value.append(fourCC("aobj"));
        break;
    case fourCC("clas"):
        value.append(fourCC("astr"));
        break;
    case fourCC("stdv"):
        value.append(std::uint32_t{deviceObject});
        break;
    case fourCC("lnam"):
        value.append(input ? &inputStreamName : &outputStreamName);
        break;
    case fourCC("ownd"):
        break;
    case fourCC("sact"):
        value.append(std::uint32_t{(input ? gStream_Input_IsActive : gStream_Output_IsActive) ? 1u : 0u});
        break;
    case fourCC("sdir"):
        value.append(std::uint32_t{input ? 1u : 0u});
        break;
    case fourCC("term"):
        value.append(input ? fourCC("micr") : fourCC("spkr"));
        break;
    case fourCC("schn"):
        value.append(std::uint32_t{1});
        break;
    case fourCC("ltnc"):
        value.append(std::uint32_t{0});
        break;
    case fourCC("sfmt"):
    case fourCC("pft "):
        appendFormat(value, gDevice_SampleRate);
        break;
    default: // "sfma", "pfta": the same entry twice
        appendRangedFormat(value);
        appendRangedFormat(value);
        break;
    }
    return noError;
}

HvStatus setFormat(const AudioStreamBasicDescription& format) {
    if (format.mFormatID != linearPCM || format.mFormatFlags != floatPackedFlags ||
        format.mBytesPerPacket != bytesPerFrame || format.mFramesPerPacket != 1 ||
        format.mBytesPerFrame != bytesPerFrame || format.mChannelsPerFrame != channels ||
        format.mBitsPerChannel != bitsPerChannel) {
        return unsupportedFormat;
    }
    if (!supportedSampleRate(format.mSampleRate)) {
        return illegalOperation;
    }
    bool differs = false;
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        differs = format.mSampleRate != gDevice_SampleRate;
    }
    if (differs) {
        // The host performs the change later; until then the old format
        // stands, so nothing is notified now.
        requestRateChange(format.mSampleRate);
    }
    return noError;
}

HvStatus writeStream(const Property& property, const Query& query, const void* data) {
    if (property.selector != fourCC("sact")) {
        return setFormat(readData<AudioStreamBasicDescription>(data));
    }
    bool& active = query.object == inputStreamObject ? gStream_Input_IsActive : gStream_Output_IsActive;
    if (exchangeUnderLock(active, readData<std::uint32_t>(data) != 0)) {
        notifyChanged(query.object, {fourCC("sact")});
    }
    return noError;
}

// ---- controls --------------------------------------------------------------

// The properties every control has, read the same way.
bool readControlBase(const Query& query, std::uint32_t selector, std::uint32_t baseClass,
                     std::uint32_t objectClass, Value& value) {
    switch (selector) {
    case fourCC("bcls"):
        value.append(baseClass);
        return true;
    case fourCC("clas"):
        value.append(objectClass);
        return true;
    case fourCC("stdv"):
        value.append(std::uint32_t{deviceObject});
        return true;
    case fourCC("ownd"):
        return true;
    case fourCC("cscp"):
        value.append(query.object == playThruDestinationObject ? playThroughScope
                     : isInput(query.object)                   ? inputScope
                                                               : outputScope);
        return true;
    case fourCC("celm"):
        value.append(mainElement);
        return true;
    default:
        return false;
    }
}

constexpr Property controlBase[] = {
    {fourCC("bcls"), Shape::fixed, 4}, {fourCC("clas"), Shape::fixed, 4}, {fourCC("stdv"), Shape::fixed, 4},
    {fourCC("ownd"), Shape::list, 4},  {fourCC("cscp"), Shape::fixed, 4}, {fourCC("celm"), Shape::fixed, 4},
};

// A control's table: the shared properties, then its own.
template <std::size_t N> constexpr auto withControlBase(const Property (&own)[N]) {
    std::array<Property, std::size(controlBase) + N> all{};
    std::size_t next = 0;
    for (const Property& p : controlBase) {
        all[next++] = p;
    }
    for (const Property& p : own) {
        all[next++] = p;
    }
    return all;
}

constexpr Property volumeOwn[] = {
    {fourCC("lcsv"), Shape::fixed, 4, true},
    {fourCC("lcdv"), Shape::fixed, 4, true},
    {fourCC("lcdr"), Shape::fixed, sizeof(HvValueRange)},
    {fourCC("lcsd"), Shape::fixed, 4},
    {fourCC("lcds"), Shape::fixed, 4},
};
constexpr auto volumeProperties = withControlBase(volumeOwn);

float& storedVolume(AudioObjectID object) {
    return object == inputVolumeObject ? gVolume_Input_Master_Value : gVolume_Output_Master_Value;
}

HvStatus readVolume(const Property& property, const Query& query, Value& value) {
    if (readControlBase(query, property.selector, fourCC("levl"), fourCC("vlme"), value)) {
        return noError;
    }
    switch (property.selector) {
    case fourCC("lcsv"):
        value.append(storedVolume(query.object));
        break;
    case fourCC("lcdv"):
        value.append(VolumeScale::decibels(storedVolume(query.object)));
        break;
    case fourCC("lcdr"):
        value.append(HvValueRange{VolumeScale::minimumDecibels, VolumeScale::maximumDecibels});
        break;
    case fourCC("lcsd"):
        // Converts what the caller put in the buffer.
        value.append(VolumeScale::decibels(VolumeScale::clampScalar(value.at<float>(0))));
        break;
    case fourCC("lcds"):
        value.append(VolumeScale::scalar(VolumeScale::clampDecibels(value.at<float>(0))));
        break;
    }
    return noError;
}

HvStatus writeVolume(const Property& property, const Query& query, const void* data) {
    const float requested = readData<float>(data);
    if (!std::isfinite(requested)) {
        return illegalOperation;
    }
    const float scalar = property.selector == fourCC("lcsv")
                             ? VolumeScale::clampScalar(requested)
                             : VolumeScale::scalar(VolumeScale::clampDecibels(requested));
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        float& stored = storedVolume(query.object);
        if (stored == scalar) {
            return noError;
        }
        stored = scalar;
        // The IO path reads the gain without the lock.
        (query.object == inputVolumeObject ? gInputGain : gOutputGain).exchange(VolumeScale::gain(scalar));
    }
    notifyChanged(query.object, {fourCC("lcsv"), fourCC("lcdv")});
    return noError;
}

constexpr Property muteOwn[] = {{fourCC("bcvl"), Shape::fixed, 4, true}};
constexpr auto muteProperties = withControlBase(muteOwn);

HvStatus readMute(const Property& property, const Query& query, Value& value) {
    if (!readControlBase(query, property.selector, fourCC("togl"), fourCC("mute"), value)) {
        const bool muted =
            query.object == inputMuteObject ? gMute_Input_Master_Value : gMute_Output_Master_Value;
        value.append(std::uint32_t{muted ? 1u : 0u});
    }
    return noError;
}

HvStatus writeMute(const Property&, const Query& query, const void* data) {
    const bool muted = readData<std::uint32_t>(data) != 0;
    {
        std::lock_guard lock(gPlugIn_StateMutex);
        const bool input = query.object == inputMuteObject;
        bool& stored = input ? gMute_Input_Master_Value : gMute_Output_Master_Value;
        if (stored == muted) {
            return noError;
        }
        stored = muted;
        (input ? gInputMuted : gOutputMuted).exchange(muted ? 1 : 0);
    }
    notifyChanged(query.object, {fourCC("bcvl")});
    return noError;
}

constexpr Property selectorOwn[] = {
    {fourCC("scai"), Shape::list, 4},
    {fourCC("scci"), Shape::fixed, 4, true},
    {fourCC("scin"), Shape::fixed, 8, false, Presence::always, sizeof(std::uint32_t)},
};
constexpr auto selectorProperties = withControlBase(selectorOwn);

std::uint32_t& storedItem(AudioObjectID object) {
    return object == inputDataSourceObject    ? gDataSource_Input_Master_Value
           : object == outputDataSourceObject ? gDataSource_Output_Master_Value
                                              : gDataDestination_PlayThru_Master_Value;
}

HvStatus readSelector(const Property& property, const Query& query, Value& value) {
    const std::uint32_t objectClass =
        query.object == playThruDestinationObject ? fourCC("dest") : fourCC("dsrc");
    if (readControlBase(query, property.selector, fourCC("slct"), objectClass, value)) {
        return noError;
    }
    switch (property.selector) {
    case fourCC("scai"):
        for (std::uint32_t item = 0; item < selectorItems; ++item) {
            value.append(item);
        }
        break;
    case fourCC("scci"):
        value.append(storedItem(query.object));
        break;
    case fourCC("scin"): {
        const auto item = readData<std::uint32_t>(query.qualifier);
        if (item >= selectorItems) {
            return illegalOperation;
        }
        char name[32];
        std::snprintf(name, sizeof(name), "Data Source Item %u", item);
        value.append(makeString(name).handOut());
        break;
    }
    }
    return noError;
}

HvStatus writeSelector(const Property&, const Query& query, const void* data) {
    const auto item = readData<std::uint32_t>(data);
    if (item >= selectorItems) {
        return illegalOperation;
    }
    if (exchangeUnderLock(storedItem(query.object), item)) {
        notifyChanged(query.object, {fourCC("scci")});
    }
    return noError;
}

} // namespace

const ObjectKind streamKind{streamProperties, readStream, writeStream};
const ObjectKind volumeKind{volumeProperties, readVolume, writeVolume};
const ObjectKind muteKind{muteProperties, readMute, writeMute};
const ObjectKind selectorKind{selectorProperties, readSelector, writeSelector};

} // namespace halvorine::driver
