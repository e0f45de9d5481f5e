// The host controller's capture runs: which display is captured, the
// debounced refresh that rebuilds the capture when the displays change, one
// capture controller per run from the first authenticated session to the
// last, the settings that act on a running capture, and the hand-off of its
// frames and sound to the sessions.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/engine/host_model.hpp"
#include "model/host_model_scope.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

// The same keys as the settings read at creation.
constexpr const char* videoQualityKey = "videoQuality";
constexpr const char* pointerScaleKey = "pointerScale";

// A screen reconfiguration arrives as a burst of notifications: the refresh
// waits this long after the first, and takes the rest of the burst with it.
constexpr auto displayChangeDebounce = 250ms;
// While another operation holds `busy`, the refresh looks again this often.
constexpr auto busyRetry = 50ms;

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

// Six decimals whatever the process's locale: the application sets the
// user's, and a decimal comma would change what reads the log.
std::string sixDecimals(double value) {
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

} // namespace

// One capture run. The engine's completions hold it, so its controller
// lives until the last of them has come, and is destroyed on the engine
// thread once stopped, which costs nothing.
struct HostModel::CaptureRun {
    std::uint64_t serial = 0;
    std::unique_ptr<CaptureController> controller;
    // Its encoders are closed: its start failed or its stop is through.
    bool over = false;
};

// ---- displays

void HostModel::scheduleDisplayRefresh() {
    displayChangePending_ = true;
    if (displayRefreshing_) {
        return;
    }
    displayRefreshing_ = true;
    refreshLoop();
}

// The flag is cleared before the wait, so changes that arrive during the
// wait or the refresh cost one more pass, however many they are.
void HostModel::refreshLoop() {
    if (!displayChangePending_) {
        displayRefreshing_ = false;
        displayRefreshWait_.reset();
        return;
    }
    displayChangePending_ = false;
    displayRefreshWait_ = engine_->postAfter(displayChangeDebounce, [weak = weak_from_this()] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->refreshWhenIdle();
        }
    });
}

void HostModel::refreshWhenIdle() {
    if (state_.busy) {
        displayRefreshWait_ = engine_->postAfter(busyRetry, [weak = weak_from_this()] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->refreshWhenIdle();
            }
        });
        return;
    }
    displayRefreshWait_.reset();
    refreshDisplayConfiguration([weak = weak_from_this()] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->refreshLoop();
        }
    });
}

// While phones watch, the capture is rebuilt on the display that is
// selected afterwards: the old run is stopped, since a display's size and
// place are fixed for a run.
void HostModel::refreshDisplayConfiguration(Completion done) {
    state_.busy = true;
    const bool rebuild = state_.streaming;
    if (rebuild) {
        state_.videoQualityChanging = true;
        sessions_->updateVideoQuality(state_.videoQuality, true);
        // A held button is let go where it was pressed, before the display
        // it was pressed on may move or vanish.
        releaseHeldInput();
    }
    const std::weak_ptr<HostModel> weak = weak_from_this();
    auto finish = [weak, done = std::move(done)] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->state_.busy = false;
            model->state_.videoQualityChanging = false;
            model->sessions_->updateVideoQuality(model->state_.videoQuality, false);
        }
        done();
    };
    refreshDisplays([weak, rebuild, finish = std::move(finish)](bool found) mutable {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        auto scope = model->enter();
        if (!rebuild) {
            finish();
            return;
        }
        model->stopCapture(std::exchange(model->capture_, nullptr),
                           [weak, found, finish = std::move(finish)]() mutable {
                               auto model = weak.lock();
                               if (!model) {
                                   return;
                               }
                               auto scope = model->enter();
                               if (!found) {
                                   // The text of the failed read stays.
                                   model->sessions_->stop();
                               } else if (model->sessions_->count() > 0) {
                                   model->beginCapture(true, std::move(finish));
                                   return;
                               }
                               finish();
                           });
    });
}

// ---- capture runs

void HostModel::followSessionsWithCapture() {
    if (state_.streaming) {
        // A rebuild under way starts the run itself once it is through.
        if (!capture_ && !state_.videoQualityChanging) {
            engine_->post([weak = weak_from_this()] {
                if (auto model = weak.lock()) {
                    auto scope = model->enter();
                    model->beginCapture(false, {});
                }
            });
        }
        return;
    }
    stopCapture(std::exchange(capture_, nullptr));
}

void HostModel::beginCapture(bool duringQualityChange, Completion done) {
    auto later = [this, &done] {
        if (done) {
            engine_->post(std::move(done));
        }
    };
    // One run at a time: a second session shares the running one.
    if (sessions_->count() < 1 || capture_ || (!duringQualityChange && state_.videoQualityChanging)) {
        later();
        return;
    }
    const DisplayInfo* display = nullptr;
    if (content_) {
        for (const DisplayInfo& listed : *content_) {
            if (listed.id == state_.selectedDisplay) {
                display = &listed;
                break;
            }
        }
    }
    // Nothing to show: the phones are let go without a word, as the read
    // that lost the display has already said what it found.
    if (!display) {
        sessions_->stop();
        later();
        return;
    }
    input_.setCapturedDisplay(display->id, display->bounds);

    auto queue = [this](const std::string& name) -> std::shared_ptr<Executor> {
        if (options_.captureQueues) {
            return options_.captureQueues(name);
        }
        return std::make_shared<ThreadExecutor>(name);
    };
    auto run = std::make_shared<CaptureRun>();
    run->serial = ++captureSerial_;
    run->controller = std::make_unique<CaptureController>(
        services_.capture,
        CaptureQueues{.owner = engine_, .capture = queue("hv.capture"), .audio = queue("hv.audio")});
    // Stored before the start, so that a session change meanwhile finds it.
    capture_ = run;
    ++captureRuns_;
    if (onCaptureRunsChanged) {
        onCaptureRunsChanged(captureRuns_);
    }
    installCaptureCallbacks(*run->controller, run->serial);
    run->controller->start(*display, sessions_->requiredVideoQualities(), state_.pointerScale,
                           [weak = weak_from_this(), run, done = std::move(done)](std::exception_ptr error) {
                               if (auto model = weak.lock()) {
                                   auto scope = model->enter();
                                   model->captureStarted(run, error);
                               }
                               if (done) {
                                   done();
                               }
                           });
}

void HostModel::captureStarted(const std::shared_ptr<CaptureRun>& run, std::exception_ptr error) {
    const bool current = capture_ == run;
    if (!error) {
        // Dropped or replaced while it started, or nobody left to watch it.
        if (!current || sessions_->count() == 0) {
            stopCapture(run);
        }
        return;
    }
    captureOver(*run);
    if (current) {
        // Whatever the capture said, what the user can do about it is the
        // permission.
        state_.error = L("Check the screen recording permission on your Mac.");
        // Its change report drops the run.
        sessions_->stop();
    }
}

bool HostModel::isCurrentCapture(std::uint64_t serial) const {
    return capture_ && capture_->serial == serial;
}

void HostModel::stopCapture(std::shared_ptr<CaptureRun> run, Completion done) {
    if (!run) {
        if (done) {
            engine_->post(std::move(done));
        }
        return;
    }
    CaptureController& controller = *run->controller;
    controller.stop([weak = weak_from_this(), run = std::move(run), done = std::move(done)] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->captureOver(*run);
        }
        if (done) {
            done();
        }
    });
}

void HostModel::captureOver(CaptureRun& run) {
    if (std::exchange(run.over, true)) {
        return;
    }
    --captureRuns_;
    if (onCaptureRunsChanged) {
        onCaptureRunsChanged(captureRuns_);
    }
}

// Frames are packed, and made JSON only while some phone reads that, on
// the encoder's own thread, so the engine thread only hands ready buffers
// to the sessions. Work of a run that is no longer current is dropped on
// the engine thread, but its credit still goes back.
void HostModel::installCaptureCallbacks(CaptureController& controller, std::uint64_t serial) {
    const std::weak_ptr<HostModel> weak = weak_from_this();
    controller.onFrame = [weak, engine = engine_, serial,
                          legacy = std::weak_ptr<const std::atomic<bool>>(legacyVideoEncoding_)](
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
            try {
                encoded = SharedBytes(json::encode(frame));
            } catch (const std::exception&) {
            }
        }
        engine->post([weak, serial, quality, frame = std::move(frame), encoded = std::move(encoded),
                      binary = std::move(binary), handOff = std::move(handOff)] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                if (model->isCurrentCapture(serial)) {
                    model->sessions_->broadcast(frame, encoded, binary, quality);
                }
            }
            handOff->complete();
        });
    };
    controller.onAudio = [weak, engine = engine_, serial](AudioFrame frame,
                                                          CaptureController::Completion done) {
        auto handOff = std::make_shared<HandOff>(std::move(done));
        engine->post([weak, serial, frame = std::move(frame), handOff = std::move(handOff)] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                if (model->isCurrentCapture(serial)) {
                    model->sessions_->broadcast(frame);
                }
            }
            handOff->complete();
        });
    };
    // Without sound the picture is still worth having.
    controller.onAudioError = [weak, engine = engine_, serial] {
        engine->post([weak, serial] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                if (model->isCurrentCapture(serial)) {
                    model->state_.error = L("Could not stream Mac audio. Reconnect and try again.");
                }
            }
        });
    };
    // The controller's own text is for the log; the user reconnects.
    controller.onError = [weak, engine = engine_, serial](const std::string&) {
        engine->post([weak, serial] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                if (model->isCurrentCapture(serial)) {
                    model->state_.error = L("Screen sharing stopped. Reconnect and try again.");
                    model->sessions_->stop();
                }
            }
        });
    };
}

// ---- what the sessions ask of the capture

void HostModel::keyframeNeeded() {
    if (capture_) {
        capture_->controller->requestKeyframe();
    }
}

void HostModel::videoFeedback(const VideoFeedback& feedback, double offeredRate, SessionRole role) {
    if (capture_) {
        capture_->controller->receiverFeedback(feedback, offeredRate);
    }
    logVideoFeedback(feedback, offeredRate, role);
}

void HostModel::logVideoFeedback(const VideoFeedback& feedback, double offeredRate, SessionRole role) {
    const std::string line =
        "video role=" + std::string(rawValue(role)) + " quality=" + std::string(rawValue(feedback.quality)) +
        " offered=" + sixDecimals(offeredRate) + " received=" + sixDecimals(feedback.receivedFPS()) +
        " decoded=" + sixDecimals(feedback.decodedFPS()) + " dropped=" + std::to_string(feedback.dropped) +
        " decode_ms=" + sixDecimals(feedback.decodeMilliseconds) +
        " gap_ms=" + sixDecimals(feedback.maximumGapMilliseconds);
    if (options_.videoLog) {
        options_.videoLog(line);
    } else {
        std::fprintf(stderr, "VideoPerformance: %s\n", line.c_str());
    }
}

void HostModel::videoProfilesChanged(const std::set<VideoQuality>& qualities) {
    legacyVideoEncoding_->store(sessions_->needsLegacyVideo());
    if (capture_) {
        capture_->controller->setVideoQualities(qualities);
    }
}

bool HostModel::legacyVideoEncoding() const {
    return legacyVideoEncoding_->load();
}

void HostModel::videoQualityRequested(VideoQuality quality) {
    setVideoQuality(quality);
}

void HostModel::pointerScaleRequested(double scale) {
    setPointerScale(scale);
}

// ---- settings that act on the capture

void HostModel::setVideoQuality(VideoQuality quality) {
    auto scope = enter();
    if (state_.busy || state_.videoQualityChanging || quality == state_.videoQuality) {
        return;
    }
    state_.videoQuality = quality;
    services_.settings->set(videoQualityKey, std::string(rawValue(quality)));
    sessions_->updateVideoQuality(quality, false);
}

// The running capture takes the scale first: a scale it refused is neither
// stored nor announced, so phones never draw a pointer the host does not.
void HostModel::setPointerScale(double scale) {
    auto scope = enter();
    if (state_.busy || !std::isfinite(scale) || scale < 1.0 || scale > 3.0 || scale == state_.pointerScale) {
        return;
    }
    state_.busy = true;
    engine_->post([weak = weak_from_this(), scale] {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        auto scope = model->enter();
        auto taken = [weak, scale](std::exception_ptr error) {
            auto model = weak.lock();
            if (!model) {
                return;
            }
            auto scope = model->enter();
            if (error) {
                model->state_.error = L("Could not change pointer size. Try again.");
            } else {
                model->state_.pointerScale = scale;
                model->services_.settings->set(pointerScaleKey, scale);
                model->sessions_->updatePointerScale(scale);
            }
            model->state_.busy = false;
        };
        if (!model->capture_) {
            taken(nullptr);
            return;
        }
        auto run = model->capture_;
        CaptureController& controller = *run->controller;
        controller.setPointerScale(scale, [run = std::move(run), taken = std::move(taken)](
                                              std::exception_ptr error) { taken(error); });
    });
}

} // namespace halvorine
