#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

namespace halvorine {

// Why the system audio stopped, or never started, flowing.
enum class SystemAudioError {
    // No sound server, or it refused us.
    unavailable,
    // The default output is our own virtual microphone: recording it would
    // send the phone's voice straight back to the phone. Not an end: the
    // source waits for the user to pick another output, and records that
    // one as it follows any change of the default.
    ownMicrophone,
    // The stream broke while it ran (its device went away, the server quit).
    streamFailed,
};

// Whether no pieces come after the error: after all but ownMicrophone.
constexpr bool endsTheStream(SystemAudioError error) {
    return error != SystemAudioError::ownMicrophone;
}

// What the computer plays, as it plays it.
class SystemAudioSource {
  public:
    static constexpr double sampleRate = 48000;
    static constexpr std::size_t channels = 2;
    // 20 ms: small enough that the capture side's backlog cap drops little
    // at a time, large enough to keep the per-piece overhead low.
    static constexpr std::size_t maxPieceFrames = 960;

    // Interleaved stereo float samples (2 × frames values, nominally within
    // ±1) of 1 to maxPieceFrames frames. The span is only valid during the
    // call.
    using OnPiece = std::function<void(std::span<const float> samples, std::size_t frames)>;
    using OnError = std::function<void(SystemAudioError error)>;

    virtual ~SystemAudioSource() = default;

    // Begins delivering audio. Both callbacks run on the source's own
    // thread, never at once; onError at most once per start with an error
    // that ends the stream, after which no more pieces come, and before any
    // piece came at most once with ownMicrophone, after which they may. A
    // source that cannot even begin (no thread to run on) calls onError
    // inside start. Starting a running source restarts it.
    virtual void start(OnPiece onPiece, OnError onError) = 0;
    // Holds the pieces back while nobody listens, or lets them flow again,
    // between start and stop. A held source keeps its stream to the server,
    // which sends it nothing meanwhile: it costs no wake-up, and the sound
    // is back at once when released, where a new stream could wait for the
    // output's next cycle.
    virtual void hold(bool held) = 0;
    // Waits until the source's thread is done: no callback runs after it
    // returns. Never call it from a callback.
    virtual void stop() = 0;
};

// Makes the source for each capture run. One source per run, so that a run
// that is still stopping can never end the audio of the run that follows it.
class SystemAudioSourceFactory {
  public:
    virtual ~SystemAudioSourceFactory() = default;
    virtual std::unique_ptr<SystemAudioSource> create() = 0;
    // Whether runs may begin any moment (the host waits for phones). A
    // sound server may deliver the first sound of a stream only at its
    // output's next cycle, seconds away while the output plays with a long
    // buffer; a factory may therefore keep the next run's source connected
    // and held, so that the sound starts with the run.
    virtual void keepReady(bool ready) { static_cast<void>(ready); }
};

} // namespace halvorine
