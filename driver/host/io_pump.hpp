#pragma once

#include "plugin_device.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace halvorine::driver {

// The device's IO cycles, run as the audio server would run them: what the
// sound server plays into the microphone's sink arrives on the sink's pipe,
// goes to the device's output stream, comes back from its input stream and
// leaves on the source's pipe, towards the source that recording programs
// read. Without pipes the cycles still run, on silence.
//
// The device's clock is in charge: a cycle runs once its frames have passed
// by the device's zero time stamps, and the sink is read only as fast as the
// cycles need it. A cycle that finds too little from the sink plays silence
// for the rest, so a quiet sink gives silence, never old audio; a cycle the
// source cannot take is dropped.
class IoPump {
  public:
    // 512 frames, 10.7 ms: one pipe page of stereo float, and small enough
    // for a write to the source's pipe to go whole or not at all.
    static constexpr std::uint32_t cycleFrames = 512;
    static constexpr std::size_t frameBytes = 2 * sizeof(float);

    explicit IoPump(PluginDevice& device);
    ~IoPump();
    IoPump(const IoPump&) = delete;
    IoPump& operator=(const IoPump&) = delete;

    // Starts the device's IO and the thread; false when the device refuses.
    bool start();
    // Ends the thread and the device's IO.
    void stop();
    // From any thread: the pipes to use from the next cycle on, both
    // non-blocking, now the pump's to close. The sound server makes new ones
    // each time it loads the sink and the source.
    void attach(int sinkFd, int sourceFd);

  private:
    void run();
    // Starts IO and reads its clock; false when the device refuses.
    bool begin();
    void readSink(std::vector<float>& frames);

    void takeAttached();

    PluginDevice& device_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::optional<std::pair<int, int>> attached_;
    std::atomic<bool> attachedWaiting_{false};

    // Only on the thread.
    int sinkFd_ = -1;
    int sourceFd_ = -1;
    double ticksPerFrame_ = 0;
    double nextSample_ = 0;
    // Bytes of a frame the sink has only begun to write.
    std::vector<std::uint8_t> partial_;
};

} // namespace halvorine::driver
