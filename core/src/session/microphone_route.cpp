#include "session/microphone_route.hpp"

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <utility>

namespace halvorine {

void HostSessions::MicrophoneRoute::setSink(MicrophoneSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void HostSessions::MicrophoneRoute::control(bool on) {
    if (sink_.control) {
        sink_.control(on);
    }
}

std::vector<std::uint64_t> HostSessions::MicrophoneRoute::setReady(bool ready) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> silenced;
    if (ready == ready_) {
        return silenced;
    }
    ready_ = ready;
    if (!ready) {
        for (auto& [serial, session] : sessions_) {
            if (session.speaking()) {
                silenced.push_back(serial);
            }
            session.active = false;
        }
        control(false);
    }
    return silenced;
}

bool HostSessions::MicrophoneRoute::setRole(std::uint64_t serial, bool controller) {
    std::lock_guard lock(mutex_);
    Session& session = sessions_[serial];
    const bool speaking = session.speaking();
    session.controller = controller;
    if (!controller) {
        session.active = false;
    }
    return speaking && !session.speaking();
}

bool HostSessions::MicrophoneRoute::switchOff(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    bool speaking = false;
    if (const auto it = sessions_.find(serial); it != sessions_.end()) {
        speaking = it->second.speaking();
        it->second.active = false;
        it->second.sequence.reset();
    }
    control(false);
    return speaking;
}

void HostSessions::MicrophoneRoute::forget(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    sessions_.erase(serial);
}

void HostSessions::MicrophoneRoute::clear() {
    std::lock_guard lock(mutex_);
    bool controlled = false;
    for (const auto& [serial, session] : sessions_) {
        controlled = controlled || session.controller;
    }
    sessions_.clear();
    if (controlled) {
        control(false);
    }
}

bool HostSessions::MicrophoneRoute::take(std::uint64_t serial, Wire::Kind kind, ByteView payload) {
    if (kind != Wire::Kind::microphoneControl && kind != Wire::Kind::microphoneAudio) {
        return false;
    }
    // Decoded before the lock: the lock only orders decisions.
    std::optional<bool> on;
    std::optional<AudioFrame> frame;
    if (kind == Wire::Kind::microphoneControl) {
        if (payload.size() <= messagePayloadLimit) {
            on = json::tryDecode<bool>(payload);
        }
    } else {
        try {
            frame = AudioFrame::decode(payload);
        } catch (const ProtocolError&) {
        }
    }

    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(serial);
    if (it == sessions_.end()) {
        return false;
    }
    // What does not decode, and an observer's switches and frames, are
    // dropped without a word, as the registry drops such messages.
    Session& session = it->second;
    if (on && session.controller) {
        session.active = *on && ready_;
        session.sequence.reset();
    }
    // The thread that reads a speaking controller's connection runs ahead of
    // the desktop's, as the output's queue and the sound server's do, so its
    // frames never wait for the network behind a busy machine. It is raised
    // before the sink hears the switch, and goes back with the phone's "off",
    // or with settle() once the engine thread switched it off or took its
    // control; it ends with the connection.
    NetworkContext::urgeCurrentThread(session.speaking());
    if (!session.controller) {
        return true;
    }
    if (on) {
        control(session.active);
    } else if (frame && session.active && (!session.sequence || frame->sequence > *session.sequence)) {
        session.sequence = frame->sequence;
        if (sink_.audio) {
            sink_.audio(*frame);
        }
    }
    return true;
}

void HostSessions::MicrophoneRoute::settle(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(serial);
    NetworkContext::urgeCurrentThread(it != sessions_.end() && it->second.speaking());
}

} // namespace halvorine
