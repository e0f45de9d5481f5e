#pragma once

#include "device_io.hpp"
#include "halvorine/driver/audio_plugin.h"
#include "value.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvorine::driver {

// The plug-in module loaded and driven as an audio server drives it, over its
// C interface only: the factory, the driver interface, one device found by
// its unique identifier, and IO cycles on its two streams. The host side the
// driver calls back into keeps its storage in memory and queues the
// configuration changes the driver asks for until IO can stop for them.
class PluginDevice : public DeviceIO {
  public:
    static constexpr const char* deviceUID = "app.halvorine.microphone.device";

    struct ZeroTimeStamp {
        double sampleTime;
        std::uint64_t hostTime;
    };

    // Throws std::runtime_error when the module cannot be loaded or offers
    // no driver with the device.
    explicit PluginDevice(const std::string& modulePath);
    ~PluginDevice() override;
    PluginDevice(const PluginDevice&) = delete;
    PluginDevice& operator=(const PluginDevice&) = delete;

    // The device's nominal rate, frames per second; none when unreadable.
    std::optional<double> nominalRate();
    std::optional<std::uint32_t> inputLatency() override;
    bool startIO() override;
    void stopIO() override;
    std::optional<ZeroTimeStamp> zeroTimeStamp();
    bool write(double sampleTime, std::span<float> frames) override;
    bool read(double sampleTime, std::span<float> frames) override;
    bool changesRequested() override;
    void performRequestedChanges() override;

  private:
    struct Binding {
        AudioServerPlugInHostInterface interface;
        PluginDevice* owner;
    };
    static PluginDevice& of(AudioServerPlugInHostRef host);
    static HvStatus propertiesChanged(AudioServerPlugInHostRef, AudioObjectID, uint32_t,
                                      const AudioObjectPropertyAddress*);
    static HvStatus copyFromStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef* outValue);
    static HvStatus writeToStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef value);
    static HvStatus requestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID, uint64_t action,
                                               void*);

    const AudioServerPlugInDriverInterface& api() const { return **driver_; }
    AudioObjectID stream(std::uint32_t scope);
    bool cycle(std::uint32_t operation, AudioObjectID stream, double sampleTime, std::span<float> frames);
    void unload();

    Binding binding_;
    void* module_ = nullptr;
    AudioServerPlugInDriverRef driver_ = nullptr;
    AudioObjectID device_ = 0;
    AudioObjectID input_ = 0;
    AudioObjectID output_ = 0;
    std::uint64_t cycles_ = 0;

    // The driver calls back from its own threads.
    std::mutex mutex_;
    // Copies of our own: the driver's values live in its module.
    std::map<std::string, ValueRef> storage_;
    std::vector<std::uint64_t> requests_;
};

} // namespace halvorine::driver
