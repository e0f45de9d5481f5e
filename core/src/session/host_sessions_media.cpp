// The traffic side of the session registry: video and audio fan-out with
// flow control per session, and the messages of authenticated phones.
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/input/pointer_appearance.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/core/wire/protocol_error.hpp"
#include "session/host_sessions_client.hpp"
#include "session/microphone_route.hpp"

#include <algorithm>

namespace halvorine {

void HostSessions::broadcast(const VideoFrame& frame, SharedBytes encoded, SharedBytes binary,
                             std::optional<VideoQuality> quality) {
    // Each form is made at most once per call, and only when some session
    // reads it. A frame without a packed form stays without one; a JSON
    // encoding that failed is tried again by the next session that needs it.
    SharedBytes binaryForm = std::move(binary);
    SharedBytes jsonForm = std::move(encoded);
    bool binaryTried = static_cast<bool>(binaryForm);

    for (const auto& [id, client] : clients_) {
        if (!client->role || (quality && effectiveQuality(*client) != *quality)) {
            continue;
        }
        // Counted before any check below, so the feedback rate compares what
        // the host made with what reached the phone.
        ++client->offeredFrames;
        SharedBytes payload;
        if (client->binaryVideo) {
            if (!binaryTried) {
                binaryTried = true;
                try {
                    binaryForm = VideoBinary::encode(frame);
                } catch (const ProtocolError&) {
                }
            }
            payload = binaryForm;
        } else {
            if (!jsonForm) {
                try {
                    jsonForm = json::encode(frame);
                } catch (const json::Error&) {
                }
            }
            payload = jsonForm;
        }
        if (!payload || payload.size() > Wire::maxPayload || !client->video.admit(frame.isKeyframe)) {
            continue;
        }
        client->peer->sendVideoPayload(std::move(payload), client->videoForm(),
                                       onEngine(id, client, [](HostSessions& self, Client& c) {
                                           if (c.video.complete()) {
                                               self.keyframeNeeded();
                                           }
                                       }));
    }
}

struct HostSessions::AudioFanOut::Target {
    std::shared_ptr<Peer> peer;
    std::shared_ptr<std::atomic<std::size_t>> backlog;
};

void HostSessions::broadcast(const AudioFrame& frame) {
    audio_->broadcast(frame);
}

void HostSessions::refreshAudio() {
    auto targets = std::make_shared<std::vector<AudioFanOut::Target>>();
    for (const auto& [id, client] : clients_) {
        if (client->role && client->audioEnabled) {
            targets->push_back({client->peer, client->audioFrames});
        }
    }
    audio_->setTargets(std::move(targets));
}

void HostSessions::AudioFanOut::setTargets(std::shared_ptr<const std::vector<Target>> targets) {
    std::lock_guard lock(mutex_);
    targets_ = std::move(targets);
}

std::uint64_t HostSessions::AudioFanOut::sequence() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

void HostSessions::AudioFanOut::broadcast(const AudioFrame& frame) {
    if (!frame.isValid()) {
        return;
    }
    std::shared_ptr<const std::vector<Target>> targets;
    AudioFrame stamped;
    {
        std::lock_guard lock(mutex_);
        // One running count for the registry's whole life, whatever the
        // caller stamped, so a phone sees one rising sequence across
        // sessions.
        stamped.sequence = ++sequence_;
        targets = targets_;
    }
    if (!targets) {
        return;
    }
    stamped.pcm = frame.pcm;
    const std::size_t frames = stamped.frameCount();
    for (const Target& target : *targets) {
        // Each write's completion lowers the count on the connection's own
        // thread.
        if (target.backlog->fetch_add(frames) + frames > audioBacklogLimit) {
            *target.backlog -= frames;
            continue;
        }
        target.peer->sendAudio(stamped, [backlog = target.backlog, frames] { *backlog -= frames; });
    }
}

// ---- messages of authenticated sessions

bool HostSessions::handleAnyRole(Client& client, Wire::Kind kind, ByteView payload) {
    switch (kind) {
    case Wire::Kind::videoFeedback: {
        // Only a phone on the binary form measures what it received.
        if (!client.binaryVideo) {
            return true;
        }
        const auto feedback = json::tryDecode<VideoFeedback>(payload);
        if (!feedback || !feedback->isValid() || feedback->quality != effectiveQuality(client)) {
            return true;
        }
        const double now = uptime();
        const double elapsed = now - client.feedbackSince;
        if (elapsed < minimumFeedbackSeconds) {
            return true;
        }
        const double rate = static_cast<double>(client.offeredFrames) / elapsed;
        client.offeredFrames = 0;
        client.feedbackSince = now;
        detail::notify(onVideoFeedback, *feedback, rate, *client.role);
        return true;
    }
    case Wire::Kind::viewingQuality: {
        // While the host has no quality or is changing it, a choice made
        // against the old state would be wrong: nothing changes at all.
        const auto preferences = json::tryDecode<ViewingPreferences>(payload);
        if (preferences && videoQuality_ && !videoQualityChanging_) {
            viewingPreferences(client, *preferences);
        }
        return true;
    }
    case Wire::Kind::requestKeyframe:
        if (payload.empty()) {
            keyframeNeeded();
        }
        return true;
    default:
        return false;
    }
}

void HostSessions::viewingPreferences(Client& client, const ViewingPreferences& preferences) {
    client.chunkedVideo = preferences.chunkedVideo;
    // The binary form travels only in chunks: a phone asking for it without
    // chunks gets the JSON form it can always read.
    client.binaryVideo = preferences.chunkedVideo && preferences.binaryVideo.value_or(false);
    client.audioEnabled = preferences.audioEnabled;
    profilesChanged();
    client.feedbackSince = uptime();
    client.offeredFrames = 0;

    const auto before = announcedQuality(client);
    client.qualityOverride =
        preferences.usesDefault.value_or(false) ? std::nullopt : std::optional(preferences.quality);
    if (announcedQuality(client) == before) {
        return;
    }
    client.video.needsKeyframe = true;
    welcome(client);
    profilesChanged();
    keyframeNeeded();
}

void HostSessions::setMicrophoneSink(MicrophoneSink sink) {
    microphone_->setSink(std::move(sink));
}

// Messages of an authenticated phone that do not decode are dropped without
// a word: the session stays open.
void HostSessions::handleController(Wire::Kind kind, ByteView payload) {
    switch (kind) {
    case Wire::Kind::input:
        if (const auto input = json::tryDecode<RemoteInput>(payload); input && input->isValid()) {
            detail::notify(onInput, *input);
        }
        break;
    case Wire::Kind::power:
        if (const auto policy = json::tryDecode<KeepAwakePolicy>(payload)) {
            detail::notify(onPowerPolicy, *policy);
        }
        break;
    case Wire::Kind::videoQuality:
        if (const auto quality = json::tryDecode<VideoQuality>(payload);
            quality && videoQuality_ && !videoQualityChanging_) {
            detail::notify(onVideoQuality, *quality);
        }
        break;
    case Wire::Kind::pointerScale: {
        if (!pointerScale_) {
            break;
        }
        const auto scale = json::tryDecode<double>(payload);
        if (scale && PointerAppearance::valid(*scale)) {
            detail::notify(onPointerScale, *scale);
        }
        break;
    }
    // The microphone's switches and frames are taken on the connection's
    // strand (MicrophoneRoute); those that come here came before the session
    // was authenticated, and a phone switches on only after its welcome.
    default:
        break;
    }
}

} // namespace halvorine
