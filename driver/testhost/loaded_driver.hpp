#pragma once

#include "halvorine/driver/audio_plugin.h"
#include "recording_host.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace halvorine::driver {

// Loads the plug-in module and drives it as the audio server would: the
// factory, the driver interface, initialisation with a recording host, the
// device found by its unique identifier, and IO cycles on its streams.
// Throws std::runtime_error when any of that fails.
class LoadedDriver {
  public:
    explicit LoadedDriver(const std::string& modulePath);
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;
    ~LoadedDriver();

    AudioServerPlugInDriverRef ref() const { return driver_; }
    const AudioServerPlugInDriverInterface& api() const { return **driver_; }
    RecordingHost& host() { return *host_; }
    // The host outlives this object for whoever keeps it, to see what the
    // driver does while it is unloaded.
    std::shared_ptr<RecordingHost> sharedHost() const { return host_; }

    // Performs the configuration changes the driver asked for, as the
    // server does once IO has stopped; returns how many.
    int performRequestedChanges();

    // The object whose unique identifier is `uid`, or 0.
    AudioObjectID findDevice(const std::string& uid);
    AudioObjectID device() const { return device_; }
    // The device's streams in one scope ("inpt" or "outp"); the first one.
    AudioObjectID stream(std::uint32_t scope);

    // One "rite" cycle on the output stream: interleaved stereo frames for
    // sample times from `sampleTime` on.
    HvStatus write(double sampleTime, std::span<const float> frames);
    // One "read" cycle on the input stream into `frames` (2 floats a frame).
    HvStatus read(double sampleTime, std::span<float> frames);

    HvStatus setFloat(AudioObjectID object, std::uint32_t selector, float value);
    HvStatus setWord(AudioObjectID object, std::uint32_t selector, std::uint32_t value);

  private:
    HvStatus cycle(std::uint32_t operation, AudioObjectID stream, double sampleTime, void* buffer,
                   std::uint32_t frames);

    void* module_ = nullptr;
    AudioServerPlugInDriverRef driver_ = nullptr;
    std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
    AudioObjectID device_ = 0;
};

} // namespace halvorine::driver
