#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace halvorine::driver {

// One device's IO as the device's streams drive it: the plug-in behind its
// C interface (PluginDevice), or a stand-in where a test needs the device to
// misbehave as the plug-in never does.
class DeviceIO {
  public:
    virtual ~DeviceIO() = default;

    // How far behind its output the device's input plays, in frames; none
    // when unreadable.
    virtual std::optional<std::uint32_t> inputLatency() = 0;
    virtual bool startIO() = 0;
    virtual void stopIO() = 0;
    // One cycle writing interleaved stereo frames to the output stream for
    // sample times from `sampleTime` on. The device may use the buffer as it
    // likes: it is the caller's.
    virtual bool write(double sampleTime, std::span<float> frames) = 0;
    // One cycle reading the input stream's frames for sample times from
    // `sampleTime` on.
    virtual bool read(double sampleTime, std::span<float> frames) = 0;
    // Whether the device asked for a configuration change since the last
    // call to performRequestedChanges.
    virtual bool changesRequested() = 0;
    // Performs them; only while IO is stopped.
    virtual void performRequestedChanges() = 0;
};

} // namespace halvorine::driver
