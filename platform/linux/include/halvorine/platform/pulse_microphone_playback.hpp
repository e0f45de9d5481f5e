#pragma once

#include "halvorine/engine/ports/microphone_playback.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace halvorine {

// Plays into the virtual microphone's sink on the sound server (PulseAudio or
// PipeWire's Pulse server), over one connection on a threaded main loop of
// its own that is made again when the server went away.
//
// An output is bound to the sink by name and never moved: if the sink goes,
// the output fails instead of the sound server carrying the phone's voice to
// the speakers. Buffers count as played once the server has read them, as
// its timing reports say, in the order they were written.
//
// The output's main loop asks for real-time priority where the user may have
// it (askRealTimePriority), as the thread that feeds it should. Never
// required: without it the pre-buffer rides out what it can.
class PulseMicrophonePlayback : public MicrophonePlayback {
  public:
    // 150 ms: the server is asked to hold no more than the output's backlog.
    static constexpr std::size_t targetFrames = 7200;
    // 80 ms: what the stream holds before it plays, at the start (the
    // output waits for it: PipeWire's Pulse server does not) and, on
    // PulseAudio, again after the stream ran dry, so that frames that come
    // late by less than that leave no gap: a phone's Wi-Fi, and a busy
    // machine, which runs the engine thread that hands the frames on late
    // by 40 to 80 ms several times in ten seconds. Within the backlog limit,
    // with room for the server's reports of what it played to come late as
    // well. The server's default, nearly two seconds, would never be reached
    // under that limit.
    static constexpr std::size_t prebufferFrames = 3840;
    // 10 ms: the server asks for more, and reports progress, in small steps.
    static constexpr std::size_t requestFrames = 480;
    // What the microphone's audio-server host marks its streams with
    // (application.id): one of them recording the sink's monitor is the
    // sign that a host serves the device.
    static constexpr const char* hostID = "app.halvorine.microphone.host";
    // How often the server is asked how far it has read.
    static constexpr auto timingInterval = std::chrono::milliseconds(10);

    struct Options {
        // A server address as libpulse takes it ("unix:/path"); empty for
        // the user's own server.
        std::string server;
        // How long one question to the server may take before it counts as
        // not answered.
        std::chrono::milliseconds timeout{1500};
    };

    PulseMicrophonePlayback();
    explicit PulseMicrophonePlayback(Options options);
    // Outputs may outlive it: they keep the connection they were made on.
    ~PulseMicrophonePlayback() override;
    PulseMicrophonePlayback(const PulseMicrophonePlayback&) = delete;
    PulseMicrophonePlayback& operator=(const PulseMicrophonePlayback&) = delete;

    Availability availability() override;
    std::unique_ptr<Output> open(Events events) override;

    struct Connection;

  private:
    std::shared_ptr<Connection> connection_;
};

} // namespace halvorine
