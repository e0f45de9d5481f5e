#pragma once

// Hosts assembled from the Core's own pieces, for the phone to talk to
// before the host engine does all of it: the session registry fed with real
// H.264 and PCM, and the host's side of a pairing conversation. Both live on
// one executor (the test's engine thread) and take connections from an
// in-memory link or a TLS listener alike.

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/input/remote_input.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::phone::testing {

struct Rgb {
    std::uint8_t r, g, b;
};

// A short H.264 stream of one still picture in four coloured quarters,
// encoded once per process by the host's own encoder: a keyframe, then
// deltas. Any frame may follow the last one's predecessor, and the first
// may follow any, so a feeder can loop it and restart it on request.
struct TestVideo {
    static constexpr int width = 160;
    static constexpr int height = 96;
    static constexpr int length = 30;
    // Top left, top right, bottom left, bottom right.
    static constexpr Rgb quarters[4] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {240, 240, 240}};

    std::vector<VideoFrame> frames;

    static const TestVideo& shared();
    // Whether `rgb` (3 bytes a pixel, rows packed, width x height) shows the
    // quarters, judged at each quarter's centre within `tolerance`.
    static bool showsQuarters(const std::vector<std::uint8_t>& rgb, int width, int height,
                              int tolerance = 24);
};

// A tone frame of `frames` stereo samples, starting at sample `start`.
AudioFrame toneFrame(double hertz, std::size_t start, std::size_t frames);

// The session registry of a host that streams TestVideo at 30 frames a
// second (a keyframe first, again on every request) and 20 ms audio frames
// of a 440 Hz tone, and records what the phones send it.
class TestSessionHost {
  public:
    TestSessionHost(std::shared_ptr<Executor> engine, HostRegistration registration);
    ~TestSessionHost();
    TestSessionHost(const TestSessionHost&) = delete;
    TestSessionHost& operator=(const TestSessionHost&) = delete;

    // Starts the feeds; they run until the host is destroyed.
    void startStreaming();

    std::shared_ptr<HostSessions> sessions;

    std::vector<RemoteInput> inputs;
    std::vector<bool> microphoneSwitches;
    std::vector<AudioFrame> microphone;
    std::vector<VideoFeedback> feedback;
    int keyframeRequests = 0;
    int videoSent = 0;

  private:
    void videoTick();
    void audioTick();

    std::shared_ptr<Executor> engine_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<ScheduledTask> videoTimer_;
    std::unique_ptr<ScheduledTask> audioTimer_;
    Executor::Clock::time_point started_;
    std::int64_t videoTicks_ = 0;
    std::int64_t audioTicks_ = 0;
    std::size_t next_ = 0;
};

// The host's side of one pairing attempt, as the pairing conversation runs
// it: one connection, one request, registered at once when new or renewed
// with a good proof (and then answered with the host's record), otherwise
// left waiting for an approval that never comes.
class TestPairingHost {
  public:
    TestPairingHost(std::shared_ptr<Executor> engine, HostRegistration registration, std::string address,
                    std::uint16_t port);
    ~TestPairingHost();
    TestPairingHost(const TestPairingHost&) = delete;
    TestPairingHost& operator=(const TestPairingHost&) = delete;

    void accept(std::shared_ptr<PeerConnection> connection);
    // The pairing listener's keys.
    std::vector<Pairing::Key> keys() const;

    PairingInvite invite;
    HostRegistration registration;
    // What the next record says instead of the truth, to see a phone refuse it.
    std::optional<Uuid> recordHostID;
    // Hangs up as soon as the record is out, as a host whose attempt ends
    // then may.
    bool hangUpAfterRecord = false;
    std::optional<RegistrationRequest> request;
    bool awaitingApproval = false;
    std::optional<Bytes> acknowledgement;
    bool closed = false;

  private:
    void received(Wire::Kind kind, const SharedBytes& payload);

    std::shared_ptr<Executor> engine_;
    std::shared_ptr<Peer> peer_;
};

// Writes the state file pairing would have left: `credential`, issued by the
// host `hostID` reachable at `address`. How a test makes a phone of a
// registration it set up itself, without a pairing conversation.
void writePairedState(const std::string& path, const Uuid& hostID, const DeviceCredential& credential,
                      const std::string& address = "127.0.0.1");

} // namespace halvorine::phone::testing
