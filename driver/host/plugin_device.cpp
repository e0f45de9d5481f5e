#include "plugin_device.hpp"

#include <dlfcn.h>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace halvorine::driver {
namespace {

constexpr HvUUIDBytes plugInType = HV_PLUGIN_TYPE_UUID;
constexpr HvUUIDBytes driverInterface = HV_DRIVER_INTERFACE_UUID;
constexpr AudioObjectID plugInObject = 1;
constexpr std::uint32_t clientID = 1;
constexpr std::uint32_t globalScope = HV_FOUR_CC('g', 'l', 'o', 'b');
constexpr std::uint32_t inputScope = HV_FOUR_CC('i', 'n', 'p', 't');
constexpr std::uint32_t readInput = HV_FOUR_CC('r', 'e', 'a', 'd');
constexpr std::uint32_t writeMix = HV_FOUR_CC('r', 'i', 't', 'e');

} // namespace

PluginDevice::PluginDevice(const std::string& modulePath)
    : binding_{{&propertiesChanged, &copyFromStorage, &writeToStorage, &requestConfigurationChange}, this} {
    module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        throw std::runtime_error("cannot load " + modulePath + ": " + dlerror());
    }
    auto factory = reinterpret_cast<HalvorineMicrophoneFactory>(dlsym(module_, "HalvorineMicrophone_Create"));
    void* created = factory ? factory(nullptr, plugInType) : nullptr;
    void* queried = nullptr;
    if (created == nullptr ||
        (**static_cast<AudioServerPlugInDriverRef>(created))
                .QueryInterface(created, driverInterface, &queried) != kHvNoError ||
        queried == nullptr) {
        unload();
        throw std::runtime_error(modulePath + " offers no driver interface");
    }
    driver_ = static_cast<AudioServerPlugInDriverRef>(queried);
    if (api().Initialize(driver_, &binding_.interface) != kHvNoError) {
        unload();
        throw std::runtime_error("the driver refused to initialise");
    }

    ValueRef uid = makeString(deviceUID);
    HvValueRef qualifier = uid.get();
    const AudioObjectPropertyAddress translate{HV_FOUR_CC('u', 'i', 'd', 'd'), globalScope, 0};
    std::uint32_t size = 0;
    if (api().GetPropertyData(driver_, plugInObject, 0, &translate, sizeof(qualifier), &qualifier,
                              sizeof(device_), &size, &device_) != kHvNoError ||
        size != sizeof(device_) || device_ == 0) {
        unload();
        throw std::runtime_error(std::string("the driver publishes no device ") + deviceUID);
    }
    input_ = stream(HV_FOUR_CC('i', 'n', 'p', 't'));
    output_ = stream(HV_FOUR_CC('o', 'u', 't', 'p'));
    HvBoolean reads = 0, writes = 0, inPlace = 0;
    if (input_ == 0 || output_ == 0 ||
        api().WillDoIOOperation(driver_, device_, clientID, readInput, &reads, &inPlace) != kHvNoError ||
        api().WillDoIOOperation(driver_, device_, clientID, writeMix, &writes, &inPlace) != kHvNoError ||
        !reads || !writes) {
        unload();
        throw std::runtime_error("the device does not loop its output back to its input");
    }
}

PluginDevice::~PluginDevice() {
    unload();
}

void PluginDevice::unload() {
    if (driver_) {
        api().Release(driver_);
        driver_ = nullptr;
    }
    if (module_) {
        // Unloading joins the driver's deferred work before its code goes.
        dlclose(module_);
        module_ = nullptr;
    }
    storage_.clear();
}

PluginDevice& PluginDevice::of(AudioServerPlugInHostRef host) {
    static_assert(std::is_standard_layout_v<Binding>, "the interface's address must be the binding's");
    return *reinterpret_cast<const Binding*>(host)->owner;
}

// Nobody but this host looks at the device's properties, so there is nobody
// to tell.
HvStatus PluginDevice::propertiesChanged(AudioServerPlugInHostRef, AudioObjectID, uint32_t,
                                         const AudioObjectPropertyAddress*) {
    return kHvNoError;
}

HvStatus PluginDevice::copyFromStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef* outValue) {
    PluginDevice& self = of(host);
    auto text = stringOf(key);
    if (!text || outValue == nullptr) {
        return kHvErrorIllegalOperation;
    }
    std::lock_guard lock(self.mutex_);
    auto it = self.storage_.find(std::string(*text));
    *outValue = it == self.storage_.end() ? nullptr : HvRetain(it->second.get());
    return kHvNoError;
}

HvStatus PluginDevice::writeToStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef value) {
    PluginDevice& self = of(host);
    auto text = stringOf(key);
    if (!text) {
        return kHvErrorIllegalOperation;
    }
    std::lock_guard lock(self.mutex_);
    self.storage_[std::string(*text)] = copyValue(value);
    return kHvNoError;
}

HvStatus PluginDevice::requestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID,
                                                  uint64_t action, void*) {
    PluginDevice& self = of(host);
    std::lock_guard lock(self.mutex_);
    self.requests_.push_back(action);
    return kHvNoError;
}

AudioObjectID PluginDevice::stream(std::uint32_t scope) {
    const AudioObjectPropertyAddress address{HV_FOUR_CC('s', 't', 'm', '#'), scope, 0};
    AudioObjectID streams[4] = {};
    std::uint32_t size = 0;
    if (api().GetPropertyData(driver_, device_, 0, &address, 0, nullptr, sizeof(streams), &size, streams) !=
            kHvNoError ||
        size < sizeof(AudioObjectID)) {
        return 0;
    }
    return streams[0];
}

std::optional<double> PluginDevice::nominalRate() {
    const AudioObjectPropertyAddress address{HV_FOUR_CC('n', 's', 'r', 't'), globalScope, 0};
    double rate = 0;
    std::uint32_t size = 0;
    if (api().GetPropertyData(driver_, device_, 0, &address, 0, nullptr, sizeof(rate), &size, &rate) !=
            kHvNoError ||
        size != sizeof(rate) || !(rate > 0)) {
        return std::nullopt;
    }
    return rate;
}

std::optional<std::uint32_t> PluginDevice::inputLatency() {
    const AudioObjectPropertyAddress address{HV_FOUR_CC('l', 't', 'n', 'c'), inputScope, 0};
    std::uint32_t frames = 0;
    std::uint32_t size = 0;
    if (api().GetPropertyData(driver_, device_, 0, &address, 0, nullptr, sizeof(frames), &size, &frames) !=
            kHvNoError ||
        size != sizeof(frames)) {
        return std::nullopt;
    }
    return frames;
}

bool PluginDevice::startIO() {
    return api().StartIO(driver_, device_, clientID) == kHvNoError;
}

void PluginDevice::stopIO() {
    api().StopIO(driver_, device_, clientID);
}

std::optional<PluginDevice::ZeroTimeStamp> PluginDevice::zeroTimeStamp() {
    ZeroTimeStamp stamp{};
    std::uint64_t seed = 0;
    if (api().GetZeroTimeStamp(driver_, device_, clientID, &stamp.sampleTime, &stamp.hostTime, &seed) !=
        kHvNoError) {
        return std::nullopt;
    }
    return stamp;
}

bool PluginDevice::cycle(std::uint32_t operation, AudioObjectID stream, double sampleTime,
                         std::span<float> frames) {
    const auto count = static_cast<std::uint32_t>(frames.size() / 2);
    AudioServerPlugInIOCycleInfo info{};
    info.mIOCycleCounter = cycles_;
    info.mNominalIOBufferFrameSize = count;
    info.mInputTime.mSampleTime = sampleTime;
    info.mOutputTime.mSampleTime = sampleTime;
    if (api().BeginIOOperation(driver_, device_, clientID, operation, count, &info) != kHvNoError) {
        return false;
    }
    const HvStatus done = api().DoIOOperation(driver_, device_, stream, clientID, operation, count, &info,
                                              frames.data(), nullptr);
    const HvStatus ended = api().EndIOOperation(driver_, device_, clientID, operation, count, &info);
    return done == kHvNoError && ended == kHvNoError;
}

bool PluginDevice::write(double sampleTime, std::span<float> frames) {
    ++cycles_;
    return cycle(writeMix, output_, sampleTime, frames);
}

bool PluginDevice::read(double sampleTime, std::span<float> frames) {
    return cycle(readInput, input_, sampleTime, frames);
}

bool PluginDevice::changesRequested() {
    std::lock_guard lock(mutex_);
    return !requests_.empty();
}

void PluginDevice::performRequestedChanges() {
    std::vector<std::uint64_t> requests;
    {
        std::lock_guard lock(mutex_);
        requests = std::exchange(requests_, {});
    }
    for (std::uint64_t action : requests) {
        api().PerformDeviceConfigurationChange(driver_, device_, action, nullptr);
    }
}

} // namespace halvorine::driver
