#pragma once

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/ports/display_list.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace halvorine {

// The host's capture runs, one at a time: each a capture controller from its
// start to the end of its stop, its frames and sound handed to the owner on
// the engine executor, and the count of runs whose encoders may still be
// open.
//
// Lives on the engine executor: created, called and destroyed there. A run
// that is no longer the current one has its work dropped, but every credit
// still goes back, exactly once. Events are never called inside the call
// that caused them.
class CaptureRuns : public std::enable_shared_from_this<CaptureRuns> {
    struct Private {};

  public:
    using Completion = std::function<void()>;
    // Makes a serial executor, named for debuggers.
    using QueueFactory = std::function<std::shared_ptr<Executor>(const std::string& name)>;
    // How a start ended, and whether its run is still the current one.
    using Started = std::function<void(std::exception_ptr error, bool current)>;
    using Outcome = CaptureController::Outcome;

    // `queues` makes each run's capture and audio queues; none: a thread of
    // their own for each, ended with the run.
    static std::shared_ptr<CaptureRuns> create(CaptureServices services, std::shared_ptr<Executor> engine,
                                               QueueFactory queues = {});
    CaptureRuns(Private, CaptureServices services, std::shared_ptr<Executor> engine, QueueFactory queues);
    CaptureRuns(const CaptureRuns&) = delete;
    CaptureRuns& operator=(const CaptureRuns&) = delete;

    // A frame of the current run, packed (`binary`) and, while legacy video
    // is wanted, JSON-encoded (`encoded`); an empty form could not be made.
    std::function<void(VideoQuality quality, const VideoFrame& frame, const SharedBytes& encoded,
                       const SharedBytes& binary)>
        onFrame;
    // The current run's sound, on the run's audio queue, not the engine
    // executor: the owner hands it on from there (a piece of sound every
    // 20 ms is not worth a task of the engine). Taken by each begin.
    std::function<void(const AudioFrame& frame)> onAudio;
    // The current run's sound has ended, and why; its picture goes on.
    std::function<void(SystemAudioError error)> onAudioError;
    // The current run's capture or encoding failed; it goes on until ended.
    std::function<void()> onError;
    // The current run's capture ended on its own, and why; onError follows.
    std::function<void(DisplayCaptureEnd why)> onCaptureEnd;
    // The count of runs whose encoders may still be open changed.
    std::function<void(int count)> onCountChanged;

    // Starts a run on `display`, which becomes the current one. `done` with
    // the start's error (the run is then over) and whether it is still the
    // current run; a run ended meanwhile is stopped here. While a run is
    // current nothing starts: `done` with an error, not current.
    void begin(const DisplayInfo& display, std::set<VideoQuality> qualities, double pointerScale,
               Started done);
    // Ends the current run, if any: `done` once its encoders closed.
    void end(Completion done = {});
    bool running() const { return current_ != nullptr; }
    // Runs starting, running, or stopping and not yet through.
    int count() const { return count_; }

    // What the sessions ask of the current run.
    void requestKeyframe();
    void receiverFeedback(const VideoFeedback& feedback, double offeredRate);
    void setVideoQualities(const std::set<VideoQuality>& qualities);
    // Whether the runs record the system audio, this one and the next ones.
    void setSystemAudio(bool wanted);
    // Whether a run may begin any moment, so the sound of the next one is
    // kept ready (SystemAudioSourceFactory::keepReady).
    void keepAudioReady(bool ready);
    // Without a run the scale is simply taken.
    void setPointerScale(double scale, Outcome done);

    // Whether frames are also made in the JSON form, for sessions that read
    // only that one. Read on the encoders' threads.
    void setLegacyVideo(bool wanted) { legacyVideo_->store(wanted); }
    bool legacyVideo() const { return legacyVideo_->load(); }

  private:
    struct Run;

    void stop(std::shared_ptr<Run> run, Completion done);
    void over(Run& run);
    void connect(CaptureController& controller, std::uint64_t serial);
    bool isCurrent(std::uint64_t serial) const;

    CaptureServices services_;
    std::shared_ptr<Executor> engine_;
    QueueFactory queues_;
    std::shared_ptr<Run> current_;
    std::uint64_t serial_ = 0;
    int count_ = 0;
    // Which run is current, for the audio queues: 0 for none.
    std::shared_ptr<std::atomic<std::uint64_t>> currentSerial_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    bool systemAudio_ = true;
    bool audioReady_ = false;
    // Shared with the encoders' threads.
    std::shared_ptr<std::atomic<bool>> legacyVideo_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace halvorine
