#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/shared_bytes.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/input/remote_input.hpp"
#include "halvorine/core/net/peer_connection.hpp"
#include "halvorine/core/pairing/device_credential.hpp"
#include "halvorine/core/session/session_rejection.hpp"
#include "halvorine/core/session/session_welcome.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "microphone_source.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {
class LiveVideoDecoder;
class Peer;
class ScheduledTask;
struct AudioFrame;
} // namespace halvorine

namespace halvorine::phone {

// The video form the phone asks for once it is welcomed. Whatever arrives is
// decoded, in any form: a host that does not take the request keeps sending
// what it sent before.
enum class VideoForm {
    binary,  // packed frames in chunks, with feedback reports: what a current phone asks for
    chunked, // JSON frames in chunks
    json,    // one JSON message a frame, as the first phones read video
};

struct SessionOptions {
    // The phone's own quality; none follows the host's.
    std::optional<VideoQuality> quality = std::nullopt;
    VideoForm videoForm = VideoForm::binary;
    // Whether the phone asks for the host's sound.
    bool audio = true;
    // Sent in order while this phone is the controlling one, `inputInterval`
    // apart (as fast as the connection takes them when zero), starting at
    // the welcome.
    std::vector<RemoteInput> input = {};
    std::chrono::milliseconds inputInterval{0};
    // Streamed in real time while the host's microphone is ready and this
    // phone controls it.
    std::shared_ptr<MicrophoneSource> microphone = nullptr;
    // The session ends once this many pictures were decoded, or this long
    // after the welcome, whichever comes first; without either it runs
    // until stop() or the host ends it.
    std::optional<std::int64_t> frames = std::nullopt;
    std::optional<std::chrono::milliseconds> duration = std::nullopt;
};

// What one session did, counted on the phone.
struct SessionSummary {
    std::int64_t frames = 0;    // pictures decoded and handed on
    std::int64_t keyframes = 0; // of them, decoded from keyframes
    std::int64_t received = 0;  // video payloads that arrived
    // From the decoder's measured windows, which take half a second at
    // least: the last stretch of a session, when shorter, is not in them.
    std::int64_t decoded = 0;
    std::int64_t dropped = 0;
    double decodeMillisecondsTotal = 0;
    // From the welcome to the first picture (always one of a keyframe).
    std::optional<double> firstKeyframeMilliseconds;
    std::int64_t keyframeRequests = 0;
    std::int64_t decodeErrors = 0;
    std::int64_t feedbackReports = 0;
    std::int64_t audioFrames = 0;  // messages
    std::int64_t audioSamples = 0; // stereo sample frames in them
    std::int64_t microphoneFrames = 0;
    std::int64_t inputs = 0;
    double seconds = 0; // from the welcome to the end

    std::optional<double> meanDecodeMilliseconds() const;
    json::Value toJson() const;
};

struct SessionEnd {
    enum class Kind {
        finished,    // a bound was reached, or stop()
        unreachable, // closed before the hello exchange: no connection, or no shared key
        rejected,    // the host sent a rejection
        closed,      // the host (or the network) closed the session
    };
    Kind kind = Kind::finished;
    // The peer's close text; for a rejection its raw value.
    std::string reason;
    std::optional<SessionRejection> rejection;
};

// A phone's session with a host, as the phone application runs one: answers
// the challenge with the stored credential, asks for its video form, decodes
// the video, reports on it, requests keyframes, records the sound, replays
// input and streams the microphone. Lives on the `events` executor: it is
// made, called and destroyed there, and its callbacks run there.
class PhoneSession : public std::enable_shared_from_this<PhoneSession> {
    struct Private {};

  public:
    // A report a second keeps the host's rate control fed: it takes windows
    // of half a second to five.
    static constexpr auto feedbackInterval = std::chrono::seconds(1);
    // The decoder asks again with every frame it cannot use; one request
    // per round trip is enough for the host to send a keyframe.
    static constexpr auto keyframeRequestSpacing = std::chrono::milliseconds(500);
    // 20 ms of sound per microphone message.
    static constexpr std::size_t microphoneChunkFrames = 960;
    static constexpr auto microphoneChunk = std::chrono::milliseconds(20);
    // A stalled loop sends what it owes in a burst up to this much; beyond
    // it the sound skips ahead, as a live microphone would.
    static constexpr auto microphoneCatchUp = std::chrono::milliseconds(200);
    // Input records on their way at once: the next waits until one of them
    // is written, so a burst goes at the connection's pace instead of
    // filling the peer's queue, which gives up on a connection that falls
    // that far behind.
    static constexpr int inputInFlight = 32;

    // `decodeQueue` is the decoder's serial queue; its clock must be the
    // one of `events`.
    static std::shared_ptr<PhoneSession> create(std::shared_ptr<PeerConnection> connection,
                                                std::shared_ptr<Executor> events,
                                                std::shared_ptr<Executor> decodeQueue,
                                                DeviceCredential credential, SessionOptions options);
    PhoneSession(Private, std::shared_ptr<Executor> events, std::shared_ptr<Executor> decodeQueue,
                 DeviceCredential credential, SessionOptions options);
    ~PhoneSession();
    PhoneSession(const PhoneSession&) = delete;
    PhoneSession& operator=(const PhoneSession&) = delete;

    // Every welcome, as the host wrote it.
    std::function<void(const json::Value& welcome)> onWelcome;
    std::function<void(const VideoFrame& frame, const PixelBuffer& picture)> onPicture;
    std::function<void(const AudioFrame& frame)> onAudio;
    // Things a person running the phone should know that end nothing.
    std::function<void(const std::string& notice)> onNotice;
    // Once, after the connection has let go of the network.
    std::function<void(const SessionEnd& end)> onEnd;

    void start();
    // Ends the session as finished (the microphone switched off first).
    void stop();

    const SessionSummary& summary() const { return summary_; }
    const std::optional<SessionWelcome>& welcome() const { return welcome_; }

  private:
    using Clock = Executor::Clock;

    void received(Wire::Kind kind, const SharedBytes& payload);
    void challenged(const SharedBytes& payload);
    void welcomed(const SharedBytes& payload);
    void rejected(const SharedBytes& payload);
    void video(const SharedBytes& payload, bool binary);
    void audio(const SharedBytes& payload);
    void closed(const std::string& reason);

    void askForVideo();
    void pictureDecoded(const Uuid& generation, const VideoFrame& frame, const PixelBuffer& picture);
    void keyframeNeeded(const Uuid& generation);
    void feedbackTick();
    void takeWindow(bool send);
    void inputTick();
    void inputWritten();
    void microphone();
    void microphoneTick();

    void finish(SessionEnd end);
    void notice(const std::string& text);
    bool controlling() const;
    double millisecondsSince(Clock::time_point then) const;
    // A timer task that runs `step` only while the session lives.
    std::unique_ptr<ScheduledTask> after(Clock::time_point when, void (PhoneSession::*step)());

    std::shared_ptr<Executor> events_;
    std::shared_ptr<Executor> decodeQueue_;
    DeviceCredential credential_;
    SessionOptions options_;
    std::shared_ptr<PeerConnection> connection_;
    std::shared_ptr<Peer> peer_;
    std::shared_ptr<LiveVideoDecoder> decoder_;
    Uuid generation_;

    bool ready_ = false;
    bool finishing_ = false;
    SessionEnd end_;
    std::optional<SessionWelcome> welcome_;
    Clock::time_point welcomedAt_;
    std::optional<ViewingPreferences> askedFor_;
    std::optional<Clock::time_point> lastKeyframeRequest_;
    SessionSummary summary_;

    std::unique_ptr<ScheduledTask> boundTimer_;
    std::unique_ptr<ScheduledTask> feedbackTimer_;
    std::unique_ptr<ScheduledTask> inputTimer_;
    std::unique_ptr<ScheduledTask> microphoneTimer_;

    bool inputStarted_ = false;
    std::size_t inputNext_ = 0;
    int inputsInFlight_ = 0;
    Clock::time_point inputStart_;

    bool microphoneOn_ = false;
    bool microphoneOver_ = false;
    bool microphoneWaitNoticed_ = false;
    std::uint64_t microphoneSequence_ = 0;
    std::int64_t microphoneChunks_ = 0;
    Clock::time_point microphoneStart_;
};

} // namespace halvorine::phone
