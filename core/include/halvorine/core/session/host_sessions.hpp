#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/input/keyboard_layout.hpp"
#include "halvorine/core/input/remote_input.hpp"
#include "halvorine/core/net/peer_connection.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/session_role.hpp"
#include "halvorine/core/power/host_power_status.hpp"
#include "halvorine/core/power/keep_awake_policy.hpp"
#include "halvorine/core/power/wake_target.hpp"
#include "halvorine/core/session/session_rejection.hpp"
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvorine {

struct AudioFrame;
struct VideoFrame;
struct ViewingPreferences;

// The host's registry of phone sessions: it wraps every accepted connection
// in a host peer, challenges the phone, checks its proof against the paired
// devices, gives it the controller or observer role within fixed limits,
// tells it the host's state, fans video and audio out to it with flow
// control per session, and hands the phone's messages to its owner through
// the callbacks.
//
// It is made, called and destroyed on the engine thread, which is also
// where its peers deliver their events and where the completions of its
// sends are brought back. Every callback is called synchronously from inside
// the operation, message or task that causes it. The one exception is the
// controlling phone's microphone (MicrophoneSink): its switches and frames
// are taken on the network strand of the phone's connection, under a lock of
// their own, so the voice never waits for a busy engine thread.
class HostSessions : public std::enable_shared_from_this<HostSessions> {
    struct Private {};

  public:
    // Where the controlling phone's microphone goes. `control` tells each
    // switch on or off: the phone's own, from its connection's network
    // strand, and those of the registry (the device went, the controller
    // left, the registry stopped), from the engine thread. `audio` gets each
    // frame of a microphone that is on, in rising order, from the network
    // strand. Both are called under the registry's microphone lock, in the
    // order the switches and frames were decided: they must return at once
    // and never call into the registry.
    struct MicrophoneSink {
        std::function<void(bool on)> control;
        std::function<void(const AudioFrame&)> audio;
    };

    // At most one authenticated observer and two authenticated sessions.
    static constexpr int observerLimit = 1;
    static constexpr int connectionLimit = 2;
    // Connections of any state held at once. When every one is held, the
    // next one takes the place of the oldest that has not authenticated,
    // and is refused only when all have.
    static constexpr std::size_t heldConnectionLimit = 8;
    // Connections from one address that have not authenticated; the next
    // one from there takes the place of its own oldest, never another
    // address's. A stranger re-opening connections as fast as they are
    // dropped thus holds two places at most, and a phone still finds one.
    static constexpr std::size_t unauthenticatedPerAddress = 2;
    // From the end of the hello exchange to a valid proof. (The hello itself
    // has as long from its first byte: Peer::helloDeadline.)
    static constexpr auto authenticationDeadline = std::chrono::seconds(8);
    // Audio frames (150 ms at 48 kHz) written to a session and not yet done.
    static constexpr std::size_t audioBacklogLimit = 7200;
    // A feedback report over less time than this says too little.
    static constexpr double minimumFeedbackSeconds = 0.5;
    // The largest payload of a phone's message that is read at all. Input
    // text holds up to 4,096 UTF-16 code units, each at most six bytes when
    // escaped; every other message is a few dozen bytes (microphone audio
    // has its own, smaller bound). A larger payload counts as one that does
    // not decode, without being parsed: parsing megabytes would hold the
    // engine thread, and every other phone's video with it.
    static constexpr std::size_t inputPayloadLimit = 64 * 1024;
    static constexpr std::size_t messagePayloadLimit = 4 * 1024;

    using ConnectionIDs = std::function<Uuid()>;

    // `engine` is the engine thread: peers deliver their events there, the
    // deadline runs on its timers and its clock times the feedback windows.
    // `connectionIDs` names each accepted connection; tests choose the names
    // that decide which surplus observer stays.
    static std::shared_ptr<HostSessions> create(HostRegistration registration,
                                                std::shared_ptr<Executor> engine,
                                                ConnectionIDs connectionIDs = Uuid::random);
    HostSessions(Private, HostRegistration registration, std::shared_ptr<Executor> engine,
                 ConnectionIDs connectionIDs);
    // Cancels every peer; completions and events still on their way find
    // no registry and do nothing.
    ~HostSessions();
    HostSessions(const HostSessions&) = delete;
    HostSessions& operator=(const HostSessions&) = delete;

    // Takes one connection from the session listener, not yet started.
    // A connection it pushes out, and one it refuses, is closed without a
    // word, as one whose deadline passed.
    void accept(std::shared_ptr<PeerConnection> connection);

    // Each re-announces the host's state to every authenticated session if
    // something changed.
    // Drops sessions whose device is gone, was paired again or lost its
    // role, changes the roles of the others, and keeps one observer at most.
    void updateRegistration(HostRegistration registration);
    void updatePower(HostPowerStatus power, std::vector<WakeTarget> wakeTargets);
    void updateKeyboardLayout(std::optional<KeyboardLayout> keyboardLayout);
    void updateVideoQuality(VideoQuality videoQuality, bool changing);
    void updateMicrophoneReady(bool microphoneReady);
    // A value outside PointerAppearance::range (or not finite) is ignored.
    void updatePointerScale(double pointerScale);
    // Closes every session; the registry then serves new ones. `closed`
    // runs on the engine thread, never inside this call, once every
    // connection taken before it has let go of the network (those already
    // on their way out included), so a shutdown can stop the network
    // context next without cutting a close short.
    void stop(std::function<void()> closed = {});

    // Authenticated sessions of each role.
    int controllerCount() const;
    int observerCount() const;
    int count() const { return controllerCount() + observerCount(); }
    std::set<Uuid> connectedDeviceIDs() const;
    // The effective quality of every authenticated session: its own choice,
    // else the host's, else sharp.
    std::set<VideoQuality> requiredVideoQualities() const;
    // Some authenticated session reads only the JSON video form.
    bool needsLegacyVideo() const;
    // Some authenticated session wants the system audio; told, like the
    // qualities, through onVideoProfilesChanged.
    bool wantsAudio() const;

    // One encoded frame to every authenticated session of `quality` (all of
    // them when none), in each one's form. The caller may pass the forms it
    // already made (JSON, packed); each missing one is made here at most
    // once. Every session is handed the one buffer of its form, never a copy.
    void broadcast(const VideoFrame& frame, SharedBytes encoded = nullptr, SharedBytes binary = nullptr,
                   std::optional<VideoQuality> quality = std::nullopt);
    // One captured audio frame to every session that wants audio, stamped
    // with the registry's own running sequence number.
    void broadcast(const AudioFrame& frame);

    // The same for the threads that capture the sound: the registry keeps
    // the sessions that take sound up to date there, on the engine thread,
    // and a piece of sound goes straight to their connections, neither
    // waiting for the engine thread nor waking it.
    class AudioFanOut {
      public:
        // From any thread.
        void broadcast(const AudioFrame& frame);
        std::uint64_t sequence() const;

      private:
        friend class HostSessions;
        struct Target;
        void setTargets(std::shared_ptr<const std::vector<Target>> targets);

        mutable std::mutex mutex_;
        std::shared_ptr<const std::vector<Target>> targets_;
        std::uint64_t sequence_ = 0;
    };
    std::shared_ptr<AudioFanOut> audioFanOut() const { return audio_; }

    const HostRegistration& registration() const { return registration_; }
    const std::optional<KeyboardLayout>& keyboardLayout() const { return keyboardLayout_; }
    const std::optional<VideoQuality>& videoQuality() const { return videoQuality_; }
    bool videoQualityChanging() const { return videoQualityChanging_; }
    const std::optional<double>& pointerScale() const { return pointerScale_; }
    bool microphoneReady() const { return microphoneReady_; }
    const HostPowerStatus& power() const { return power_; }
    const std::vector<WakeTarget>& wakeTargets() const { return wakeTargets_; }
    std::uint64_t audioSequence() const { return audio_->sequence(); }

    std::function<void()> onChange;
    std::function<void(const RemoteInput&)> onInput;
    std::function<void()> onControllerClosed;
    std::function<void()> onKeyframeNeeded;
    std::function<void(KeepAwakePolicy)> onPowerPolicy;
    std::function<void(VideoQuality)> onVideoQuality;
    // The report, the frames per second offered in its window, the role of
    // the session that sent it.
    std::function<void(const VideoFeedback&, double, SessionRole)> onVideoFeedback;
    std::function<void(const std::set<VideoQuality>&)> onVideoProfilesChanged;
    std::function<void(double)> onPointerScale;
    // Takes effect for every session at once, also for frames already on
    // their way.
    void setMicrophoneSink(MicrophoneSink sink);

  private:
    struct Client;
    using ClientPtr = std::shared_ptr<Client>;
    class MicrophoneRoute;

    // Peer events.
    void ready(const Uuid& id, const ClientPtr& client);
    void received(const Uuid& id, const ClientPtr& client, Wire::Kind kind, ByteView payload);
    void authenticate(const Uuid& id, Client& client, Wire::Kind kind, ByteView payload);
    bool handleAnyRole(Client& client, Wire::Kind kind, ByteView payload);
    void handleController(Wire::Kind kind, ByteView payload);
    void viewingPreferences(Client& client, const ViewingPreferences& preferences);

    void reject(const Uuid& id, SessionRejection reason);
    void remove(const Uuid& id);
    void welcome(Client& client);
    void welcomeAll();
    void controllerLost(Client& client);
    // The client's microphone was on and the engine thread switched it off:
    // its connection's thread goes back to ordinary priority, on that
    // connection's strand, where priority is changed.
    void settleMicrophoneThread(const Client& client);
    void profilesChanged();
    // Tells the audio fan-out which sessions take sound now.
    void refreshAudio();
    void keyframeNeeded();
    const DeviceCredential* pairedDevice(const Uuid& deviceID) const;
    // The connection accepted first of those not authenticated, of one
    // address (empty: of all addresses).
    std::optional<Uuid> oldestUnauthenticated(const std::string& address = {}) const;
    std::size_t unauthenticatedFrom(const std::string& address) const;
    // Whether `client` is still the record held under `id`.
    bool isCurrent(const Uuid& id, const Client* client) const;
    // A handler that holds the registry and the client weakly and calls
    // `task(registry, client, arguments...)` only while both live and the
    // client is still current: late events of a removed or replaced record
    // do nothing.
    template <class Task> auto whileCurrent(const Uuid& id, const ClientPtr& client, Task task);
    // Runs `task` on the engine thread with the client, if it is still
    // current then; made for completions that arrive on a peer's queue.
    std::function<void()> onEngine(const Uuid& id, const ClientPtr& client,
                                   std::function<void(HostSessions&, Client&)> task);
    // Closes the client's peer and tracks the connection until it has let
    // go of the network.
    void close(Client& client);
    std::function<void()> closedHandler(std::uint64_t serial);
    void connectionClosed(std::uint64_t serial);
    std::optional<VideoQuality> announcedQuality(const Client& client) const;
    VideoQuality effectiveQuality(const Client& client) const;
    double uptime() const;

    std::shared_ptr<Executor> engine_;
    ConnectionIDs connectionIDs_;
    std::map<Uuid, ClientPtr> clients_;
    // Connections taken and not yet closed, by serial, and the stops that
    // wait for some of them.
    struct ClosedWait {
        std::set<std::uint64_t> open;
        std::function<void()> closed;
    };
    std::uint64_t nextSerial_ = 0;
    std::set<std::uint64_t> openConnections_;
    std::vector<ClosedWait> closedWaits_;
    HostRegistration registration_;
    std::optional<KeyboardLayout> keyboardLayout_;
    std::optional<VideoQuality> videoQuality_;
    bool videoQualityChanging_ = false;
    std::optional<double> pointerScale_;
    bool microphoneReady_ = false;
    // Shared with the peers' strands.
    std::shared_ptr<MicrophoneRoute> microphone_;
    // Shared with the threads that capture the sound.
    std::shared_ptr<AudioFanOut> audio_ = std::make_shared<AudioFanOut>();
    HostPowerStatus power_{KeepAwakePolicy::whileConnected, false};
    std::vector<WakeTarget> wakeTargets_;
};

} // namespace halvorine
