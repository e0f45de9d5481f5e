#include "phone_session.hpp"

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/phone/live_video_decoder.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <utility>

namespace halvorine::phone {

std::optional<double> SessionSummary::meanDecodeMilliseconds() const {
    if (decoded == 0) {
        return std::nullopt;
    }
    return decodeMillisecondsTotal / static_cast<double>(decoded);
}

json::Value SessionSummary::toJson() const {
    return json::Builder()
        .set("frames", frames)
        .set("keyframes", keyframes)
        .set("received", received)
        .set("dropped", dropped)
        .set("decodeMs", meanDecodeMilliseconds())
        .set("firstKeyframeMs", firstKeyframeMilliseconds)
        .set("keyframeRequests", keyframeRequests)
        .set("decodeErrors", decodeErrors)
        .set("feedbackReports", feedbackReports)
        .set("audioFrames", audioFrames)
        .set("audioSamples", audioSamples)
        .set("microphoneFrames", microphoneFrames)
        .set("inputs", inputs)
        .set("seconds", seconds)
        .build();
}

std::shared_ptr<PhoneSession> PhoneSession::create(std::shared_ptr<PeerConnection> connection,
                                                   std::shared_ptr<Executor> events,
                                                   std::shared_ptr<Executor> decodeQueue,
                                                   DeviceCredential credential, SessionOptions options) {
    auto session = std::make_shared<PhoneSession>(Private{}, std::move(events), std::move(decodeQueue),
                                                  std::move(credential), std::move(options));
    session->connection_ = std::move(connection);
    return session;
}

PhoneSession::PhoneSession(Private, std::shared_ptr<Executor> events, std::shared_ptr<Executor> decodeQueue,
                           DeviceCredential credential, SessionOptions options)
    : events_(std::move(events)), decodeQueue_(std::move(decodeQueue)), credential_(std::move(credential)),
      options_(std::move(options)) {}

PhoneSession::~PhoneSession() {
    if (peer_) {
        peer_->onReady = nullptr;
        peer_->onFrame = nullptr;
        peer_->onClose = nullptr;
        peer_->cancel();
    }
}

std::unique_ptr<ScheduledTask> PhoneSession::after(Clock::time_point when, void (PhoneSession::*step)()) {
    return events_->postAt(when, [weak = weak_from_this(), step] {
        if (auto self = weak.lock()) {
            (self.get()->*step)();
        }
    });
}

void PhoneSession::start() {
    decoder_ = LiveVideoDecoder::create(events_, decodeQueue_);
    generation_ = decoder_->generation();
    const std::weak_ptr<PhoneSession> weak = weak_from_this();
    // Pictures come on `events`; the other two from the decode queue or
    // from a submission, so they hop over.
    decoder_->onFrame = [weak](const Uuid& generation, const VideoFrame& frame, const PixelBuffer& picture) {
        if (auto self = weak.lock()) {
            self->pictureDecoded(generation, frame, picture);
        }
    };
    decoder_->onNeedsKeyframe = [weak, events = events_](const Uuid& generation) {
        events->post([weak, generation] {
            if (auto self = weak.lock()) {
                self->keyframeNeeded(generation);
            }
        });
    };
    decoder_->onError = [weak, events = events_](const Uuid& generation, std::exception_ptr) {
        events->post([weak, generation] {
            auto self = weak.lock();
            if (self && generation == self->generation_ && !self->finishing_) {
                ++self->summary_.decodeErrors;
            }
        });
    };

    peer_ = Peer::create(std::move(connection_), Peer::Role::client, events_);
    peer_->onReady = [weak] {
        if (auto self = weak.lock()) {
            self->ready_ = true;
        }
    };
    peer_->onFrame = [weak](Wire::Kind kind, const SharedBytes& payload) {
        if (auto self = weak.lock()) {
            self->received(kind, payload);
        }
    };
    peer_->onClose = [weak](const std::string& reason) {
        if (auto self = weak.lock()) {
            self->closed(reason);
        }
    };
    peer_->start();
}

void PhoneSession::stop() {
    finish({.kind = SessionEnd::Kind::finished, .reason = {}, .rejection = std::nullopt});
}

void PhoneSession::received(Wire::Kind kind, const SharedBytes& payload) {
    if (finishing_) {
        return;
    }
    switch (kind) {
    case Wire::Kind::sessionChallenge:
        challenged(payload);
        break;
    case Wire::Kind::session:
        welcomed(payload);
        break;
    case Wire::Kind::sessionRejected:
        rejected(payload);
        break;
    case Wire::Kind::video:
        video(payload, false);
        break;
    case Wire::Kind::videoBinary:
        video(payload, true);
        break;
    case Wire::Kind::audio:
        audio(payload);
        break;
    default:
        // Nothing else is meant for a phone; a newer host may say more.
        break;
    }
}

void PhoneSession::challenged(const SharedBytes& payload) {
    const auto challenge = json::tryDecode<SessionChallenge>(payload);
    if (!challenge) {
        finish({.kind = SessionEnd::Kind::closed,
                .reason = "the host's challenge does not read",
                .rejection = std::nullopt});
        return;
    }
    peer_->send(Wire::Kind::sessionAuthenticate,
                SessionAuthentication(credential_, challenge->nonce, SessionAuthentication::sessionPurpose));
}

void PhoneSession::welcomed(const SharedBytes& payload) {
    json::Value raw;
    std::optional<SessionWelcome> welcome;
    try {
        raw = json::parse(payload);
        welcome = json::as<SessionWelcome>(raw);
    } catch (const json::Error&) {
        finish({.kind = SessionEnd::Kind::closed,
                .reason = "the host's welcome does not read",
                .rejection = std::nullopt});
        return;
    }
    const bool first = !welcome_;
    const auto previousQuality = first ? std::nullopt : welcome_->videoQuality;
    welcome_ = std::move(welcome);
    if (onWelcome) {
        onWelcome(raw);
    }
    const auto now = events_->now();
    if (first) {
        welcomedAt_ = now;
        if (options_.duration) {
            boundTimer_ = events_->postAfter(*options_.duration, [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->stop();
                }
            });
        }
        feedbackTimer_ = after(now + feedbackInterval, &PhoneSession::feedbackTick);
    } else if (welcome_->videoQuality != previousQuality) {
        // Another quality is another stream: its frames never continue the
        // old one's, and its window reports on another encoder.
        takeWindow(false);
        generation_ = Uuid::random();
        decoder_->reset(generation_);
    }
    askForVideo();
    if (!inputStarted_ && !options_.input.empty()) {
        inputStarted_ = true;
        if (controlling()) {
            inputStart_ = now;
            inputTick();
        } else {
            notice("the host made this phone an observer; the input script is not sent");
        }
    }
    microphone();
}

void PhoneSession::askForVideo() {
    // While the host has no quality, or is changing it, it takes no
    // preferences at all; the welcome that ends that state asks again.
    if (askedFor_ || !welcome_->videoQuality || welcome_->videoQualityChanging.value_or(false)) {
        return;
    }
    const bool chunked = options_.videoForm != VideoForm::json && welcome_->videoChunks.value_or(false);
    ViewingPreferences preferences;
    preferences.quality = options_.quality.value_or(*welcome_->videoQuality);
    preferences.chunkedVideo = chunked;
    preferences.audioEnabled = options_.audio;
    if (!options_.quality) {
        preferences.usesDefault = true;
    }
    if (chunked && options_.videoForm == VideoForm::binary && welcome_->binaryVideo.value_or(false)) {
        preferences.binaryVideo = true;
    }
    peer_->send(Wire::Kind::viewingQuality, preferences);
    askedFor_ = preferences;
}

void PhoneSession::rejected(const SharedBytes& payload) {
    const auto rejection = json::tryDecode<SessionRejection>(payload);
    finish({.kind = SessionEnd::Kind::rejected,
            .reason = rejection ? std::string(rawValue(*rejection)) : "a rejection that does not read",
            .rejection = rejection});
}

void PhoneSession::video(const SharedBytes& payload, bool binary) {
    if (!welcome_) {
        return;
    }
    ++summary_.received;
    decoder_->submit(payload, generation_, binary);
}

void PhoneSession::audio(const SharedBytes& payload) {
    if (!welcome_) {
        return;
    }
    AudioFrame frame;
    try {
        frame = AudioFrame::decode(payload);
    } catch (const ProtocolError&) {
        return;
    }
    ++summary_.audioFrames;
    summary_.audioSamples += static_cast<std::int64_t>(frame.frameCount());
    if (onAudio) {
        onAudio(frame);
    }
}

void PhoneSession::closed(const std::string& reason) {
    if (finishing_) {
        return; // our own close
    }
    finish({.kind = ready_ ? SessionEnd::Kind::closed : SessionEnd::Kind::unreachable,
            .reason = reason,
            .rejection = std::nullopt});
}

void PhoneSession::pictureDecoded(const Uuid& generation, const VideoFrame& frame,
                                  const PixelBuffer& picture) {
    if (finishing_ || generation != generation_) {
        return;
    }
    ++summary_.frames;
    if (frame.isKeyframe) {
        ++summary_.keyframes;
    }
    if (!summary_.firstKeyframeMilliseconds) {
        summary_.firstKeyframeMilliseconds = millisecondsSince(welcomedAt_);
    }
    if (onPicture) {
        onPicture(frame, picture);
    }
    if (options_.frames && summary_.frames >= *options_.frames) {
        stop();
    }
}

void PhoneSession::keyframeNeeded(const Uuid& generation) {
    if (finishing_ || generation != generation_ || !welcome_ || !welcome_->keyframeRequests.value_or(false)) {
        return;
    }
    const auto now = events_->now();
    if (lastKeyframeRequest_ && now - *lastKeyframeRequest_ < keyframeRequestSpacing) {
        return;
    }
    lastKeyframeRequest_ = now;
    ++summary_.keyframeRequests;
    peer_->requestKeyframe();
}

void PhoneSession::feedbackTick() {
    // Only a session that takes the packed form has its reports read; the
    // windows are still taken, for the summary.
    takeWindow(askedFor_ && askedFor_->binaryVideo.value_or(false) &&
               welcome_->videoFeedback.value_or(false));
    feedbackTimer_ = after(events_->now() + feedbackInterval, &PhoneSession::feedbackTick);
}

void PhoneSession::takeWindow(bool send) {
    const auto feedback = decoder_->feedback(welcome_->videoQuality.value_or(VideoQuality::sharp));
    if (!feedback) {
        return;
    }
    summary_.decoded += feedback->decoded;
    summary_.dropped += feedback->dropped;
    summary_.decodeMillisecondsTotal += feedback->decodeMilliseconds * static_cast<double>(feedback->decoded);
    if (send) {
        ++summary_.feedbackReports;
        peer_->send(Wire::Kind::videoFeedback, *feedback);
    }
}

bool PhoneSession::controlling() const {
    return welcome_ && welcome_->role == SessionRole::controller;
}

// A record late for its time goes as soon as one in flight is written.
void PhoneSession::inputTick() {
    const auto& script = options_.input;
    while (inputNext_ < script.size() && inputsInFlight_ < inputInFlight && !finishing_) {
        const auto due = inputStart_ + options_.inputInterval * static_cast<std::int64_t>(inputNext_);
        if (due > events_->now()) {
            inputTimer_ = after(due, &PhoneSession::inputTick);
            return;
        }
        if (!controlling()) {
            notice("this phone no longer controls the host; " + std::to_string(script.size() - inputNext_) +
                   " input lines are not sent");
            inputNext_ = script.size();
            return;
        }
        ++inputsInFlight_;
        // The peer runs completions on its connection's queue.
        peer_->send(Wire::Kind::input, script[inputNext_++], [weak = weak_from_this(), events = events_] {
            events->post([weak] {
                if (auto self = weak.lock()) {
                    self->inputWritten();
                }
            });
        });
        ++summary_.inputs;
    }
}

void PhoneSession::inputWritten() {
    --inputsInFlight_;
    inputTick();
}

void PhoneSession::microphone() {
    if (!options_.microphone || microphoneOver_) {
        return;
    }
    const bool wanted = controlling() && welcome_->microphoneReady.value_or(false);
    if (wanted && !microphoneOn_) {
        // The host takes microphone audio only after the switch, and starts
        // its sequence check afresh with it.
        microphoneOn_ = true;
        peer_->send(Wire::Kind::microphoneControl, true);
        microphoneStart_ = events_->now();
        microphoneChunks_ = 0;
        microphoneTick();
    } else if (!wanted && microphoneOn_) {
        // The host has switched it off already (it is no longer ready, or
        // this phone lost control); a welcome that says ready again turns
        // it back on.
        microphoneOn_ = false;
        if (microphoneTimer_) {
            microphoneTimer_->cancel();
        }
    } else if (!wanted && !controlling()) {
        notice("the host made this phone an observer; the microphone stays off");
        microphoneOver_ = true;
    } else if (!wanted && !microphoneWaitNoticed_) {
        microphoneWaitNoticed_ = true;
        notice("the host's microphone is not ready; the microphone waits until it is");
    }
}

void PhoneSession::microphoneTick() {
    if (!microphoneOn_) {
        return;
    }
    const auto now = events_->now();
    if (now - (microphoneStart_ + microphoneChunk * microphoneChunks_) > microphoneCatchUp) {
        microphoneStart_ = now - microphoneChunk * microphoneChunks_;
    }
    while (microphoneStart_ + microphoneChunk * microphoneChunks_ <= now) {
        Bytes pcm = options_.microphone->next(microphoneChunkFrames);
        if (pcm.empty()) {
            microphoneOn_ = false;
            microphoneOver_ = true;
            peer_->send(Wire::Kind::microphoneControl, false);
            return;
        }
        peer_->sendMicrophone(AudioFrame{++microphoneSequence_, std::move(pcm)});
        ++summary_.microphoneFrames;
        ++microphoneChunks_;
    }
    microphoneTimer_ =
        after(microphoneStart_ + microphoneChunk * microphoneChunks_, &PhoneSession::microphoneTick);
}

void PhoneSession::notice(const std::string& text) {
    if (onNotice) {
        onNotice(text);
    }
}

double PhoneSession::millisecondsSince(Clock::time_point then) const {
    return std::chrono::duration<double, std::milli>(events_->now() - then).count();
}

void PhoneSession::finish(SessionEnd end) {
    if (finishing_) {
        return;
    }
    finishing_ = true;
    end_ = std::move(end);
    for (auto* timer : {&boundTimer_, &feedbackTimer_, &inputTimer_, &microphoneTimer_}) {
        if (*timer) {
            (*timer)->cancel();
        }
    }
    if (welcome_) {
        summary_.seconds = millisecondsSince(welcomedAt_) / 1000;
        takeWindow(false);
    }
    if (decoder_) {
        // Nothing decoded from here on reaches anyone.
        generation_ = Uuid::random();
        decoder_->reset(generation_);
    }
    if (!peer_) {
        events_->post([weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->onEnd) {
                self->onEnd(self->end_);
            }
        });
        return;
    }
    if (microphoneOn_) {
        microphoneOn_ = false;
        peer_->send(Wire::Kind::microphoneControl, false);
    }
    peer_->cancel([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->onEnd) {
            self->onEnd(self->end_);
        }
    });
}

} // namespace halvorine::phone
