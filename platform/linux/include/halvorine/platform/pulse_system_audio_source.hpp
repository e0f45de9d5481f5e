#pragma once

#include "halvorine/engine/ports/system_audio_source.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace halvorine {

// Records the monitor of the sound server's default output (PulseAudio or
// PipeWire's Pulse server) on a threaded main loop of its own.
//
// It follows the default output while it runs: when the user picks another
// output, or the one in use goes away, the monitor of the new default is
// recorded instead, and the run goes on. Our own virtual microphone's sink is
// never recorded, so the phone's voice cannot loop back to it: a run that
// finds it as the default at the start fails, and one that sees the default
// switch to it keeps recording what it recorded.
class PulseSystemAudioSource : public SystemAudioSource {
  public:
    // Name of the sink that the virtual microphone publishes.
    static constexpr const char* microphoneSinkName = "app.halvorine.microphone.device";

    struct Options {
        // A server address as libpulse takes it ("unix:/path"); empty for
        // the user's own server.
        std::string server;
    };

    PulseSystemAudioSource();
    explicit PulseSystemAudioSource(Options options);
    ~PulseSystemAudioSource() override;
    PulseSystemAudioSource(const PulseSystemAudioSource&) = delete;
    PulseSystemAudioSource& operator=(const PulseSystemAudioSource&) = delete;

    // Connects and makes the stream ahead of start(), held: the server
    // sends nothing until start(), which then only releases it. A failure
    // meanwhile is reported by start().
    void prepare();
    // Made ready ahead, and failed since.
    bool failed() const;

    void start(OnPiece onPiece, OnError onError) override;
    void hold(bool held) override;
    void stop() override;

  private:
    struct Run;
    std::unique_ptr<Run> open(OnPiece onPiece, OnError onError, bool delivering);

    Options options_;
    std::unique_ptr<Run> run_;
};

// A source of its own for each capture run, all on the same server. Kept
// ready, the next run's source is connected and held before the run asks
// for it: the output the server delivers a new stream's first sound from
// may run with a long buffer while nothing else asks for less (an idle
// null sink renders two seconds at a time), and a stream made at the
// run's start would hear nothing until that buffer's end.
class PulseSystemAudioSourceFactory : public SystemAudioSourceFactory {
  public:
    PulseSystemAudioSourceFactory() = default;
    explicit PulseSystemAudioSourceFactory(PulseSystemAudioSource::Options options)
        : options_(std::move(options)) {}
    std::unique_ptr<SystemAudioSource> create() override;
    void keepReady(bool ready) override;

  private:
    std::unique_ptr<PulseSystemAudioSource> prepared();

    PulseSystemAudioSource::Options options_;
    // Callers on the engine's thread and on the capture queue.
    std::mutex mutex_;
    bool keepReady_ = false;
    std::unique_ptr<PulseSystemAudioSource> ready_;
};

} // namespace halvorine
