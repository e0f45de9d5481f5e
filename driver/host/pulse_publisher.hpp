#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_mainloop_api;

namespace halvorine::driver {

// Publishes the device on the sound server (PulseAudio, or PipeWire's Pulse
// server) through modules both implement and pace with their own clock:
//
//   - a null sink under the device's unique identifier, which programs play
//     into and whose monitor the device's streams record;
//   - a second null sink, the loop-back, that the device's output is played
//     into; it is plumbing, described so that nobody takes it for a speaker;
//   - a source described as "Halvorine Microphone", remapped from the
//     loop-back's monitor, which recording programs read.
//
// The server buffers and paces every stream itself, so a host that is late
// now and then costs a gap at most, never a lasting delay.
//
// It keeps at it on a main loop of its own: a server that goes away is
// connected to again once it is back, waiting longer each time it is still
// away, and the device is published anew. What an earlier run left loaded,
// killed before it could withdraw it, is removed first.
class PulsePublisher {
  public:
    static constexpr const char* sinkName = "app.halvorine.microphone.device";
    static constexpr const char* loopbackName = "app.halvorine.microphone.loopback";
    static constexpr const char* sourceName = "app.halvorine.microphone.source";
    static constexpr const char* description = "Halvorine Microphone";

    struct Options {
        // A server address as libpulse takes it; empty for the user's own.
        std::string server;
        // On the loop's thread (whose main loop `api` is), once the device
        // is complete on `context`; `recording` is a second connection, left for the recording of the
        // device's sink alone. PipeWire's Pulse server holds a recording's
        // data back for as long as anything else waits to be sent to its
        // connection: sharing one with the loop-back's requests, answers and
        // events, the device got its blocks in bursts up to 100 ms apart,
        // now and then for a whole use, and the loop-back ran dry.
        std::function<void(pa_mainloop_api* api, pa_context* context, pa_context* recording)> onPublished;
        // On the loop's thread, before the device is withdrawn or once a
        // connection broke: whatever was made on either goes now.
        std::function<void()> onWithdrawn;
    };

    explicit PulsePublisher(Options options);
    // Withdraws what is published.
    ~PulsePublisher();
    PulsePublisher(const PulsePublisher&) = delete;
    PulsePublisher& operator=(const PulsePublisher&) = delete;

    // Starts connecting; false when there is no main loop to do it on.
    bool start();
    // Unloads the device, waiting a little for the server to confirm, and
    // disconnects for good.
    void stop();

    struct Loop;

  private:
    std::unique_ptr<Loop> loop_;
};

} // namespace halvorine::driver
