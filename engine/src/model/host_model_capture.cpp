// The host controller's capture: which display is captured, the refresh
// that rebuilds the capture when the displays change, a capture run
// from the first authenticated session to the last, and the settings that
// act on a running capture.
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/input/pointer_appearance.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/host_settings.hpp"
#include "model/host_model_scope.hpp"
#include "model/permission_texts.hpp"

#include <charconv>
#include <cstdio>
#include <utility>

namespace halvorine {
namespace {

// Six decimals whatever the process's locale: the application sets the
// user's, and a decimal comma would change what reads the log.
std::string sixDecimals(double value) {
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

} // namespace

// ---- displays

void HostModel::refreshDisplays(std::function<void(bool)> done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    auto displays = services_.displays->displays();
    bool found = false;
    if (!displays) {
        content_.reset();
        state_.displays.clear();
        // A display server that went away while it was captured cannot be
        // read either, but no permission is missing.
        state_.error = displayServerLost_ ? L("Screen sharing stopped: the display went away.")
                                          : L(permissionTexts(*services_.permissions).displaysUnreadable);
        state_.screenAllowed = services_.permissions->screenAllowed();
        state_.inputAllowed = input_.allowed();
    } else if (displays->empty()) {
        displayServerLost_ = false;
        content_.reset();
        state_.displays.clear();
        state_.error = L("No display is available. Check your monitor connection.");
    } else {
        displayServerLost_ = false;
        state_.displays = *displays;
        input_.displaysChanged(*displays);
        bool listed = false;
        for (const DisplayInfo& display : *displays) {
            listed = listed || display.id == state_.selectedDisplay;
        }
        if (!listed) {
            state_.selectedDisplay = displays->front().id;
        }
        content_ = std::move(displays);
        state_.error.reset();
        state_.screenAllowed = services_.permissions->screenAllowed();
        state_.inputAllowed = input_.allowed();
        found = true;
    }
    engine_->post([done = std::move(done), found] { done(found); });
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
        input_.releaseAll();
    }
    auto finish = bound(
        [done](HostModel& m) {
            m.state_.busy = false;
            m.state_.videoQualityChanging = false;
            m.sessions_->updateVideoQuality(m.state_.videoQuality, false);
            done();
        },
        done);
    refreshDisplays(bound([rebuild, finish](HostModel& m, bool found) {
        if (!rebuild) {
            finish();
            return;
        }
        m.captures_->end(m.bound([found, finish](HostModel& m) {
            if (!found) {
                // The text of the failed read stays.
                m.sessions_->stop();
            } else if (m.sessions_->count() > 0) {
                m.beginCapture(true, finish);
                return;
            }
            finish();
        }));
    }));
}

// ---- capture runs

void HostModel::followSessionsWithCapture() {
    if (state_.streaming) {
        // A rebuild under way starts the run itself once it is through.
        if (!captures_->running() && !state_.videoQualityChanging) {
            engine_->post(bound([](HostModel& m) { m.beginCapture(false, {}); }));
        }
        return;
    }
    captures_->end();
}

void HostModel::beginCapture(bool duringQualityChange, Completion done) {
    auto later = [this, &done] {
        if (done) {
            engine_->post(std::move(done));
        }
    };
    // One run at a time: a second session shares the running one.
    if (sessions_->count() < 1 || captures_->running() ||
        (!duringQualityChange && state_.videoQualityChanging)) {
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
    captures_->begin(
        *display, sessions_->requiredVideoQualities(), state_.pointerScale,
        [weak = weak_from_this(), done = std::move(done)](std::exception_ptr error, bool current) {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->captureStarted(error, current);
            }
            if (done) {
                done();
            }
        });
}

void HostModel::captureStarted(std::exception_ptr error, bool current) {
    if (!current) {
        return;
    }
    if (!error) {
        // Nobody left to watch it.
        if (sessions_->count() == 0) {
            captures_->end();
        }
        return;
    }
    // Whatever the capture said, what the user can do about it is the
    // permission.
    state_.error = L(permissionTexts(*services_.permissions).captureFailed);
    // Its change report ends the run.
    sessions_->stop();
}

// A watched monitor that is unplugged, shrinks or turns fails the next grab
// well before the screen's change report arrives. That is a reason to read
// the displays again and rebuild on what is there now, not the end of
// sharing: only a capture that cannot go on on any display ends the sessions.
void HostModel::captureFailed() {
    if (!displayRefresh_->captureFailed()) {
        state_.error = L("Screen sharing stopped. Reconnect and try again.");
        sessions_->stop();
    }
}

int HostModel::captureRuns() const {
    return captures_->count();
}

// ---- what the sessions ask of the capture

void HostModel::videoFeedback(const VideoFeedback& feedback, double offeredRate, SessionRole role) {
    captures_->receiverFeedback(feedback, offeredRate);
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

// The same report says what the sessions want to hear: the system audio is
// recorded only while some phone asked for it.
void HostModel::videoProfilesChanged(const std::set<VideoQuality>& qualities) {
    captures_->setLegacyVideo(sessions_->needsLegacyVideo());
    captures_->setVideoQualities(qualities);
    captures_->setSystemAudio(sessions_->wantsAudio());
}

bool HostModel::legacyVideoEncoding() const {
    return captures_->legacyVideo();
}

// ---- settings that act on the capture

void HostModel::setVideoQuality(VideoQuality quality) {
    auto scope = enter();
    phoneSettings_.videoQuality.forget();
    applyVideoQuality(quality);
}

bool HostModel::applyVideoQuality(VideoQuality quality) {
    if (state_.busy || state_.videoQualityChanging) {
        return false;
    }
    if (quality != state_.videoQuality) {
        state_.videoQuality = quality;
        services_.settings->set(host_settings::videoQuality, std::string(rawValue(quality)));
        sessions_->updateVideoQuality(quality, false);
    }
    return true;
}

void HostModel::setPointerScale(double scale) {
    auto scope = enter();
    phoneSettings_.pointerScale.forget();
    applyPointerScale(scale);
}

// The running capture takes the scale first: a scale it refused is neither
// stored nor announced, so phones never draw a pointer the host does not.
bool HostModel::applyPointerScale(double scale) {
    // Also while a change of the scale is under way: the scale it leaves
    // is what the next one is measured against.
    if (state_.busy) {
        return false;
    }
    if (!PointerAppearance::valid(scale) || scale == state_.pointerScale) {
        return true;
    }
    state_.busy = true;
    engine_->post(bound([scale](HostModel& m) {
        m.captures_->setPointerScale(scale, m.bound([scale](HostModel& m, std::exception_ptr error) {
            if (error) {
                m.state_.error = L("Could not change pointer size. Try again.");
            } else {
                m.state_.pointerScale = scale;
                m.services_.settings->set(host_settings::pointerScale, scale);
                m.sessions_->updatePointerScale(scale);
            }
            m.state_.busy = false;
        }));
    }));
    return true;
}

} // namespace halvorine
