#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

namespace halvorine {

// The virtual microphone's device, as the sound system offers it: the phone's
// voice is played into it, and recording programs pick it up on its input.
class MicrophonePlayback {
  public:
    // What the driver's device is known by in the sound system.
    static constexpr const char* deviceUID = "app.halvorine.microphone.device";
    static constexpr double sampleRate = 48000;
    static constexpr std::size_t channels = 2;

    // What an output reports from its own thread. `played` comes once for
    // every enqueued buffer, in the order they were enqueued, when the device
    // has taken it; `failed` at most once, when the output broke (the device
    // went away, the sound server quit), after which nothing more is played.
    struct Events {
        std::function<void(std::size_t buffer)> played;
        std::function<void()> failed;
    };

    // One output bound to the device, built stopped: enqueued buffers wait
    // until start(). Destroying it tears it down at once, dropping whatever
    // was not played; no event is delivered once the destructor returns.
    class Output {
      public:
        virtual ~Output() = default;
        // Queues interleaved stereo float samples under the caller's buffer
        // number, which comes back in `played`. The samples are taken during
        // the call. False when the output refused them.
        virtual bool enqueue(std::size_t buffer, std::span<const float> samples) = 0;
        virtual bool start() = 0;
    };

    // What the sound system says of the device when asked. `unanswered` is
    // no answer at all (a sound server too slow to reply in time), which
    // says nothing about the device either way.
    enum class Availability { unavailable, available, unanswered };

    virtual ~MicrophonePlayback() = default;

    // Whether the device is there and served now. May wait for the sound
    // server, so it is never asked on the engine thread.
    virtual Availability availability() = 0;
    // An output on the device, once the sound system confirmed that it plays
    // into exactly that device; none when the device is missing or the
    // output could not be built or bound.
    virtual std::unique_ptr<Output> open(Events events) = 0;
};

} // namespace halvorine
