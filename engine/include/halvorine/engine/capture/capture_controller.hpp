#pragma once

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/engine/ports/cursor_source.hpp"
#include "halvorine/engine/ports/display_capture.hpp"
#include "halvorine/engine/ports/system_audio_source.hpp"
#include "halvorine/engine/ports/video_encoder.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace halvorine {

// What a capture works through.
struct CaptureServices {
    std::shared_ptr<DisplayCaptureFactory> displayCaptures;
    std::shared_ptr<VideoEncoderFactory> encoders;
    // Read while the pointer scale is above 1, to draw the pointer enlarged.
    std::shared_ptr<CursorSource> cursor;
    // None: the capture carries no sound.
    std::shared_ptr<SystemAudioSourceFactory> systemAudio;
};

// Where a capture's work runs. Each is serial.
struct CaptureQueues {
    // The owner's thread (the engine thread): the completions of start,
    // setPointerScale and stop run here.
    std::shared_ptr<Executor> owner;
    // The capture queue: frames, scheduling, credits, feedback and the
    // pointer poll. Its clock paces the encoders.
    std::shared_ptr<Executor> capture;
    // The audio queue: onAudio and onAudioError run here.
    std::shared_ptr<Executor> audio;
};

// Captures one display and encodes it once per video quality, with the
// system audio beside it.
//
// Only the newest frame is kept; each active quality encodes it through its
// own scaler and encoder (open only while the quality is active, and for
// idleEncoderLinger after) at most 30 times a second, only when something
// changed or a keyframe is wanted, and never more than two frames ahead of
// the owner (a frame holds its credit until the owner's completion). While
// the pointer scale is above 1 the pointer is polled and drawn enlarged into
// the frames instead of by the capture.
//
// Called on the owner's thread. The work happens on the capture queue, so
// nothing here opens or closes an encoder on the owner's thread; start,
// setPointerScale and stop report on the owner's thread, never inside the
// call. Calls are carried out in the order they were made, so a quality or
// pointer change made while a start is under way applies once it is done.
//
// Destroying the controller ends everything still running and waits for it,
// wherever the last reference goes (an owner's callback on an encoder's
// thread or the audio queue included): afterwards no callback starts.
// Completions of operations still under way are then never called, so an
// owner that waits for one keeps the controller until it has come. Ending
// the capture costs the encoders' closing: stop it first, and destruction is
// cheap.
class CaptureController {
  public:
    using Completion = std::function<void()>;
    // Null on success.
    using Outcome = std::function<void(std::exception_ptr error)>;
    // Called on an encoder's thread for every frame it produces, also of a
    // quality that has become inactive since. `done` must be called once,
    // from any thread, when the owner is through with the frame.
    using OnFrame = std::function<void(VideoQuality quality, VideoFrame frame, Completion done)>;
    // Called on the audio queue for every piece of sound that fits the
    // backlog. `done` as for frames.
    using OnAudio = std::function<void(AudioFrame frame, Completion done)>;

    static constexpr double framesPerSecond = 30;
    static constexpr int framesInFlight = 2;
    // 150 ms at 48 kHz handed on and not yet done; more is dropped.
    static constexpr std::size_t audioBacklogFrames = 7200;
    // Feedback never takes an encoder below this.
    static constexpr int bitrateFloor = 2'000'000;
    // 1/30 s, rounded up: a tick never comes a sliver too early for the
    // encoders' own 1/30 s pacing.
    static constexpr Executor::Clock::duration pointerPollInterval = std::chrono::nanoseconds(33'333'334);
    // How long the encoder of a quality that became inactive stays open.
    // An encoder holds tens of megabytes, but opening one costs tens of
    // milliseconds of the capture queue: a phone switching to and fro, or
    // a flood of quality changes, should not open one on every switch.
    static constexpr Executor::Clock::duration idleEncoderLinger = std::chrono::seconds(1);

    CaptureController(CaptureServices services, CaptureQueues queues);
    ~CaptureController();
    CaptureController(const CaptureController&) = delete;
    CaptureController& operator=(const CaptureController&) = delete;

    // Taken by start: set them before it. None is called after stop has
    // completed or the controller is gone.
    OnFrame onFrame;
    OnAudio onAudio;
    // Once a start of the sound: it cannot be read or converted (why: the
    // source's reason, streamFailed for a piece that does not convert); no
    // more follows until the sound is started again.
    std::function<void(SystemAudioError error)> onAudioError;
    // A localised text: encoding, scaling or the capture failed. The
    // controller goes on; the owner decides.
    std::function<void(const std::string& text)> onError;
    // The capture ended on its own, and why (on the capture queue); onError
    // follows with its text.
    std::function<void(DisplayCaptureEnd why)> onCaptureEnd;

    // Opens the encoders of `qualities` (balanced Main, sharp High, at the
    // sizes and base bit rates of the display's size), then starts
    // capturing `display` and its sound. Fails with the CodecError of an
    // encoder or scaler, or the DisplayCaptureError of the capture; a failed
    // start leaves nothing running.
    void start(DisplayInfo display, std::set<VideoQuality> qualities, double pointerScale, Outcome done);
    // Ends the capture, closes the encoders (their pending frames still
    // reach onFrame) and forgets the run. Never fails; also fine when
    // nothing runs.
    void stop(Completion done);
    // A scale that is not finite or outside 1...3 changes nothing, nor does
    // any scale while nothing runs. Fails with the capture's
    // DisplayCaptureError when it refuses to stop or start drawing the
    // pointer; the old scale then stays.
    void setPointerScale(double scale, Outcome done);
    // Which qualities encode; one that comes back starts with a keyframe,
    // opening its encoder if it was closed (onError when that fails). One
    // that leaves closes its encoder after idleEncoderLinger, unless it
    // came back meanwhile; its frames still in flight reach onFrame.
    void setVideoQualities(std::set<VideoQuality> qualities);
    // Whether the system audio is recorded (while onAudio is set): a sound
    // nobody hears is not worth waking up for. Wanted until said otherwise;
    // said before start, it applies from the start.
    void setSystemAudio(bool wanted);
    // A phone's report on one quality and the rate offered to it.
    void receiverFeedback(const VideoFeedback& feedback, double offeredFPS);
    // Every quality, active or not, encodes its next frame as a keyframe;
    // the current frame is encoded again when the screen is still.
    void requestKeyframe();

    // The bit rate for a rate-control factor: the base times the factor,
    // the fraction cut off, never below bitrateFloor.
    static int adaptedBitrate(int baseBitrate, double factor);

  private:
    class Outlet;
    struct Inbox;
    struct AudioPath;
    struct Profile;
    struct State;

    std::shared_ptr<Outlet> outlet_;
    std::shared_ptr<State> state_;
};

} // namespace halvorine
