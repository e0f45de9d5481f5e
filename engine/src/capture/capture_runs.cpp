// The host's capture runs: one capture controller per run, the hand-off of
// its frames and sound to the engine thread with their credits, and the count
// of runs that may still encode.
#include "halvorine/engine/capture/capture_runs.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/video/video_binary.hpp"

#include <stdexcept>
#include <utility>

namespace halvorine {
namespace {

// Calls the capture controller's completion exactly once: when the engine's
// task has run, or else when the task is destroyed unrun (its executor went
// first), on whichever thread that happens. A credit that never came back
// would hold its quality's encoder still for the rest of the run.
class HandOff {
  public:
    explicit HandOff(CaptureController::Completion done) : done_(std::move(done)) {}
    ~HandOff() { complete(); }
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    void complete() {
        if (auto done = std::exchange(done_, nullptr)) {
            done();
        }
    }

  private:
    CaptureController::Completion done_;
};

} // namespace

// One capture run. The engine's completions hold it, so its controller
// lives until the last of them has come, and is destroyed on the engine
// thread once stopped, which costs nothing.
struct CaptureRuns::Run {
    std::uint64_t serial = 0;
    std::unique_ptr<CaptureController> controller;
    // Its encoders are closed: its start failed or its stop is through.
    bool over = false;
};

std::shared_ptr<CaptureRuns> CaptureRuns::create(CaptureServices services, std::shared_ptr<Executor> engine,
                                                 QueueFactory queues) {
    return std::make_shared<CaptureRuns>(Private{}, std::move(services), std::move(engine),
                                         std::move(queues));
}

CaptureRuns::CaptureRuns(Private, CaptureServices services, std::shared_ptr<Executor> engine,
                         QueueFactory queues)
    : services_(std::move(services)), engine_(std::move(engine)), queues_(std::move(queues)) {}

void CaptureRuns::begin(const DisplayInfo& display, std::set<VideoQuality> qualities, double pointerScale,
                        Started done) {
    // One run at a time: a second one would take the first one's place with
    // its encoders still open and nothing left to end them.
    if (current_) {
        engine_->post([done = std::move(done)] {
            done(std::make_exception_ptr(std::logic_error("a capture run is already under way")), false);
        });
        return;
    }
    auto queue = [this](const std::string& name) -> std::shared_ptr<Executor> {
        return queues_ ? queues_(name) : std::make_shared<ThreadExecutor>(name);
    };
    auto run = std::make_shared<Run>();
    run->serial = ++serial_;
    run->controller = std::make_unique<CaptureController>(
        services_,
        CaptureQueues{.owner = engine_, .capture = queue("hv.capture"), .audio = queue("hv.audio")});
    // Current before the start, so that an end meanwhile finds it.
    current_ = run;
    currentSerial_->store(run->serial);
    ++count_;
    engine_->post([weak = weak_from_this(), count = count_] {
        if (auto self = weak.lock(); self && self->onCountChanged) {
            self->onCountChanged(count);
        }
    });
    connect(*run->controller, run->serial);
    CaptureController& controller = *run->controller;
    controller.setSystemAudio(systemAudio_);
    controller.start(display, std::move(qualities), pointerScale,
                     [weak = weak_from_this(), run, done = std::move(done)](std::exception_ptr error) {
                         auto self = weak.lock();
                         const bool current = self && self->current_ == run;
                         if (self && error) {
                             self->over(*run);
                         } else if (self && !current) {
                             // Ended while it started: its stop came first.
                             self->stop(run, {});
                         }
                         done(error, current);
                     });
}

bool CaptureRuns::isCurrent(std::uint64_t serial) const {
    return current_ && current_->serial == serial;
}

void CaptureRuns::end(Completion done) {
    currentSerial_->store(0);
    stop(std::exchange(current_, nullptr), std::move(done));
}

void CaptureRuns::stop(std::shared_ptr<Run> run, Completion done) {
    if (!run) {
        if (done) {
            engine_->post(std::move(done));
        }
        return;
    }
    CaptureController& controller = *run->controller;
    controller.stop([weak = weak_from_this(), run = std::move(run), done = std::move(done)] {
        if (auto self = weak.lock()) {
            self->over(*run);
        }
        if (done) {
            done();
        }
    });
}

void CaptureRuns::over(Run& run) {
    if (std::exchange(run.over, true)) {
        return;
    }
    --count_;
    if (onCountChanged) {
        onCountChanged(count_);
    }
}

// Frames are packed, and made JSON only while some phone reads that, on
// the encoder's own thread, so the engine thread only hands ready buffers
// on. Work of a run that is no longer current is dropped on the engine
// thread, but its credit still goes back.
void CaptureRuns::connect(CaptureController& controller, std::uint64_t serial) {
    const std::weak_ptr<CaptureRuns> weak = weak_from_this();
    controller.onFrame = [weak, engine = engine_, serial,
                          legacy = std::weak_ptr<const std::atomic<bool>>(legacyVideo_)](
                             VideoQuality quality, VideoFrame frame, CaptureController::Completion done) {
        auto handOff = std::make_shared<HandOff>(std::move(done));
        SharedBytes binary;
        try {
            binary = VideoBinary::encode(frame);
        } catch (const std::exception&) {
            // The sessions send such a frame in the forms they can.
        }
        SharedBytes encoded;
        if (const auto wanted = legacy.lock(); wanted && wanted->load()) {
            if (auto json = json::tryEncode(frame)) {
                encoded = SharedBytes(std::move(*json));
            }
        }
        engine->post([weak, serial, quality, frame = std::move(frame), encoded = std::move(encoded),
                      binary = std::move(binary), handOff = std::move(handOff)] {
            if (auto self = weak.lock(); self && self->isCurrent(serial) && self->onFrame) {
                self->onFrame(quality, frame, encoded, binary);
            }
            handOff->complete();
        });
    };
    controller.onAudio = [onAudio = onAudio, current = currentSerial_,
                          serial](AudioFrame frame, CaptureController::Completion done) {
        if (onAudio && current->load() == serial) {
            onAudio(frame);
        }
        done();
    };
    controller.onAudioError = [weak, engine = engine_, serial](SystemAudioError error) {
        engine->post([weak, serial, error] {
            if (auto self = weak.lock(); self && self->isCurrent(serial) && self->onAudioError) {
                self->onAudioError(error);
            }
        });
    };
    controller.onCaptureEnd = [weak, engine = engine_, serial](DisplayCaptureEnd why) {
        engine->post([weak, serial, why] {
            if (auto self = weak.lock(); self && self->isCurrent(serial) && self->onCaptureEnd) {
                self->onCaptureEnd(why);
            }
        });
    };
    // The controller's own text is for the log; the owner decides.
    controller.onError = [weak, engine = engine_, serial](const std::string&) {
        engine->post([weak, serial] {
            if (auto self = weak.lock(); self && self->isCurrent(serial) && self->onError) {
                self->onError();
            }
        });
    };
}

void CaptureRuns::requestKeyframe() {
    if (current_) {
        current_->controller->requestKeyframe();
    }
}

void CaptureRuns::receiverFeedback(const VideoFeedback& feedback, double offeredRate) {
    if (current_) {
        current_->controller->receiverFeedback(feedback, offeredRate);
    }
}

void CaptureRuns::setVideoQualities(const std::set<VideoQuality>& qualities) {
    if (current_) {
        current_->controller->setVideoQualities(qualities);
    }
}

void CaptureRuns::setSystemAudio(bool wanted) {
    if (wanted == systemAudio_) {
        return;
    }
    systemAudio_ = wanted;
    if (current_) {
        current_->controller->setSystemAudio(wanted);
    }
}

void CaptureRuns::keepAudioReady(bool ready) {
    if (ready == audioReady_ || !services_.systemAudio) {
        return;
    }
    audioReady_ = ready;
    services_.systemAudio->keepReady(ready);
}

void CaptureRuns::setPointerScale(double scale, Outcome done) {
    if (!current_) {
        engine_->post([done = std::move(done)] { done(nullptr); });
        return;
    }
    auto run = current_;
    CaptureController& controller = *run->controller;
    controller.setPointerScale(
        scale, [run = std::move(run), done = std::move(done)](std::exception_ptr error) { done(error); });
}

} // namespace halvorine
