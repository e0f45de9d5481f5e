#include "loaded_driver.hpp"

#include "value.hpp"

#include <dlfcn.h>
#include <stdexcept>
#include <vector>

namespace halvorine::driver {
namespace {

constexpr HvUUIDBytes plugInType = HV_PLUGIN_TYPE_UUID;
constexpr HvUUIDBytes driverInterface = HV_DRIVER_INTERFACE_UUID;
constexpr std::uint32_t plugInObjectID = 1;

constexpr AudioObjectPropertyAddress globalAddress(std::uint32_t selector) {
    return {selector, HV_FOUR_CC('g', 'l', 'o', 'b'), 0};
}

} // namespace

LoadedDriver::LoadedDriver(const std::string& modulePath) {
    module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        throw std::runtime_error("cannot load " + modulePath + ": " + dlerror());
    }
    auto factory = reinterpret_cast<HalvorineMicrophoneFactory>(dlsym(module_, "HalvorineMicrophone_Create"));
    if (factory == nullptr) {
        dlclose(module_);
        throw std::runtime_error("no factory in " + modulePath);
    }
    void* created = factory(nullptr, plugInType);
    void* queried = nullptr;
    if (created == nullptr ||
        (**static_cast<AudioServerPlugInDriverRef>(created))
                .QueryInterface(created, driverInterface, &queried) != 0 ||
        queried == nullptr) {
        dlclose(module_);
        throw std::runtime_error("the module offers no driver interface");
    }
    driver_ = static_cast<AudioServerPlugInDriverRef>(queried);
    if (api().Initialize(driver_, host_->ref()) != kHvNoError) {
        api().Release(driver_);
        dlclose(module_);
        throw std::runtime_error("the driver refused to initialise");
    }
    device_ = findDevice("app.halvorine.microphone.device");
    if (device_ == 0) {
        api().Release(driver_);
        dlclose(module_);
        throw std::runtime_error("the driver publishes no device app.halvorine.microphone.device");
    }
}

LoadedDriver::~LoadedDriver() {
    api().Release(driver_);
    // Unloading joins the driver's deferred work before its code goes away.
    dlclose(module_);
}

int LoadedDriver::performRequestedChanges() {
    int performed = 0;
    for (std::uint64_t action : host_->takeConfigurationRequests()) {
        if (api().PerformDeviceConfigurationChange(driver_, device_, action, nullptr) == kHvNoError) {
            ++performed;
        }
    }
    return performed;
}

AudioObjectID LoadedDriver::findDevice(const std::string& uid) {
    ValueRef text = makeString(uid);
    HvValueRef qualifier = text.get();
    auto address = globalAddress(HV_FOUR_CC('u', 'i', 'd', 'd'));
    AudioObjectID device = 0;
    std::uint32_t size = 0;
    if (api().GetPropertyData(driver_, plugInObjectID, 0, &address, sizeof(qualifier), &qualifier,
                              sizeof(device), &size, &device) != kHvNoError ||
        size != sizeof(device)) {
        return 0;
    }
    return device;
}

AudioObjectID LoadedDriver::stream(std::uint32_t scope) {
    AudioObjectPropertyAddress address{HV_FOUR_CC('s', 't', 'm', '#'), scope, 0};
    AudioObjectID streams[4] = {};
    std::uint32_t size = 0;
    if (api().GetPropertyData(driver_, device_, 0, &address, 0, nullptr, sizeof(streams), &size, streams) !=
            kHvNoError ||
        size < sizeof(AudioObjectID)) {
        return 0;
    }
    return streams[0];
}

HvStatus LoadedDriver::cycle(std::uint32_t operation, AudioObjectID stream, double sampleTime, void* buffer,
                             std::uint32_t frames) {
    AudioServerPlugInIOCycleInfo info{};
    info.mNominalIOBufferFrameSize = frames;
    info.mInputTime.mSampleTime = sampleTime;
    info.mOutputTime.mSampleTime = sampleTime;
    HvStatus status = api().BeginIOOperation(driver_, device_, 1, operation, frames, &info);
    if (status != kHvNoError) {
        return status;
    }
    status = api().DoIOOperation(driver_, device_, stream, 1, operation, frames, &info, buffer, nullptr);
    HvStatus ended = api().EndIOOperation(driver_, device_, 1, operation, frames, &info);
    return status != kHvNoError ? status : ended;
}

HvStatus LoadedDriver::write(double sampleTime, std::span<const float> frames) {
    // The host hands over a buffer it owns; the driver must not change it.
    std::vector<float> copy(frames.begin(), frames.end());
    return cycle(HV_FOUR_CC('r', 'i', 't', 'e'), stream(HV_FOUR_CC('o', 'u', 't', 'p')), sampleTime,
                 copy.data(), static_cast<std::uint32_t>(frames.size() / 2));
}

HvStatus LoadedDriver::read(double sampleTime, std::span<float> frames) {
    return cycle(HV_FOUR_CC('r', 'e', 'a', 'd'), stream(HV_FOUR_CC('i', 'n', 'p', 't')), sampleTime,
                 frames.data(), static_cast<std::uint32_t>(frames.size() / 2));
}

HvStatus LoadedDriver::setFloat(AudioObjectID object, std::uint32_t selector, float value) {
    auto address = globalAddress(selector);
    return api().SetPropertyData(driver_, object, 0, &address, 0, nullptr, sizeof(value), &value);
}

HvStatus LoadedDriver::setWord(AudioObjectID object, std::uint32_t selector, std::uint32_t value) {
    auto address = globalAddress(selector);
    return api().SetPropertyData(driver_, object, 0, &address, 0, nullptr, sizeof(value), &value);
}

} // namespace halvorine::driver
