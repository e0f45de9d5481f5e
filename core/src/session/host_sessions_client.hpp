#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/pairing/device_credential.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/session/video_delivery_gate.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace halvorine {
namespace detail {

// Calls a copy: the owner may clear or replace the callback from inside the
// call, which would otherwise free the closure while it runs.
template <class Callback, class... Args> void notify(const Callback& callback, Args&&... args) {
    if (Callback copy = callback) {
        copy(std::forward<Args>(args)...);
    }
}

} // namespace detail

// One accepted connection and everything the registry knows about it. A
// session is authenticated exactly when `role` is set, and then it always
// has its `credential`.
struct HostSessions::Client {
    std::shared_ptr<Peer> peer;
    // The serial queue of the peer's connection, which the peer keeps.
    Executor* queue = nullptr;
    // Also the order of acceptance: the oldest has the lowest.
    std::uint64_t serial = 0;
    std::string address;
    std::string challenge;
    std::optional<DeviceCredential> credential;
    std::optional<SessionRole> role;
    std::unique_ptr<ScheduledTask> timeout;
    VideoDeliveryGate video;
    std::optional<VideoQuality> lastSentQuality;
    std::optional<VideoQuality> qualityOverride;
    bool chunkedVideo = false;
    bool binaryVideo = false;
    bool audioEnabled = true;
    // Audio frames handed to the peer and not yet written. Each write's
    // completion lowers it on the peer's own thread: a hop back to the
    // engine thread for each piece would wake it twice a piece.
    std::shared_ptr<std::atomic<std::size_t>> audioFrames = std::make_shared<std::atomic<std::size_t>>(0);
    double feedbackSince = 0;
    std::int64_t offeredFrames = 0;

    Peer::VideoForm videoForm() const {
        if (!chunkedVideo) {
            return Peer::VideoForm::jsonWhole;
        }
        return binaryVideo ? Peer::VideoForm::binaryChunked : Peer::VideoForm::jsonChunked;
    }

    void cancelTimeout() {
        if (timeout) {
            timeout->cancel();
            timeout.reset();
        }
    }
};

} // namespace halvorine
