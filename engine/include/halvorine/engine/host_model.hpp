#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/pairing/secret_store.hpp"
#include "halvorine/core/power/wake_target.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/host_state.hpp"
#include "halvorine/engine/input/input_controller.hpp"
#include "halvorine/engine/microphone/microphone_availability_probe.hpp"
#include "halvorine/engine/microphone/microphone_output.hpp"
#include "halvorine/engine/ports/display_list.hpp"
#include "halvorine/engine/ports/host_identity.hpp"
#include "halvorine/engine/ports/installer_launcher.hpp"
#include "halvorine/engine/ports/keyboard_layout_source.hpp"
#include "halvorine/engine/ports/microphone_playback.hpp"
#include "halvorine/engine/ports/network_interfaces.hpp"
#include "halvorine/engine/ports/permissions.hpp"
#include "halvorine/engine/ports/service_advertiser.hpp"
#include "halvorine/engine/ports/session_listener.hpp"
#include "halvorine/engine/ports/settings_store.hpp"
#include "halvorine/engine/ports/sleep_inhibitor.hpp"
#include "halvorine/engine/ports/wall_clock.hpp"
#include "halvorine/engine/power/power_controller.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace halvorine {

// What the host controller works through: one implementation of each port.
struct HostServices {
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<SessionListenerFactory> sessionListeners;
    // The pairing listener's, on a free port while an invitation is open.
    std::shared_ptr<SessionListenerFactory> pairingListeners;
    std::shared_ptr<ServiceAdvertiser> advertiser;
    std::shared_ptr<SleepInhibitor> sleepInhibitor;
    std::shared_ptr<NetworkInterfaces> networkInterfaces;
    std::shared_ptr<KeyboardLayoutSource> keyboardLayout;
    std::shared_ptr<Permissions> permissions;
    std::shared_ptr<HostIdentity> identity;
    std::shared_ptr<WallClock> wallClock;
    std::shared_ptr<DisplayList> displays;
    // What each capture run captures, encodes and sends its sound from.
    CaptureServices capture;
    std::shared_ptr<InputEventPoster> inputEvents;
    // None: no virtual microphone, and nothing to install it with.
    std::shared_ptr<MicrophonePlayback> microphone;
    std::shared_ptr<InstallerLauncher> installer;
};

struct HostModelOptions {
    // Where paired phones connect; tests take a free port with 0.
    std::uint16_t sessionPort = Wire::port;
    // Makes a serial executor for each capture run's capture queue and
    // another for its audio queue, named for debuggers. None: a
    // ThreadExecutor of its own for each, ended with its run.
    std::function<std::shared_ptr<Executor>(const std::string& name)> captureQueues = {};
    // Takes each line of the video-feedback log. None: standard error, after
    // "VideoPerformance: ", where the journal keeps it for a user service.
    std::function<void(const std::string& line)> videoLog = {};
    // Whether the caller runs on the engine executor. When given, every
    // entry checks it and stops the process on a call from another thread:
    // the controller has no lock, and a stray call would race silently.
    std::function<bool()> onEngineThread = {};
    // Serial executors off the engine thread: where the microphone output
    // works, and where the presence probe asks the sound server, which may
    // keep it waiting. None: the engine executor.
    std::shared_ptr<Executor> microphoneQueue = {};
    std::shared_ptr<Executor> microphoneProbe = {};
};

// The host's controller: starts and pauses hosting, keeps the session
// listener, its advertisement and the keep-awake inhibitor in step with the
// sessions, and publishes everything the window shows as one HostState.
//
// It lives on the engine executor: it is created, called and destroyed there,
// and every callback it hands out (ports, timers, the session registry, the
// listener) comes back there holding it weakly. Asynchronous operations are
// continuation chains on that executor; other engine work may run between
// their steps, and `busy` keeps the guarded ones from overlapping. Their
// completions are always called later, never inside the call that started
// them.
class HostModel : public std::enable_shared_from_this<HostModel> {
    struct Private {};

  public:
    using Completion = std::function<void()>;

    static constexpr auto tickInterval = std::chrono::seconds(1);
    // How long a start waits for the session listener to become ready (a
    // network that is not up can keep it waiting for good) before it gives
    // up as if the listener had failed.
    static constexpr auto listenerReadyTimeout = std::chrono::seconds(10);
    // Wake targets announced to phones once one connects.
    static constexpr std::size_t wakeTargetLimit = 8;
    // Longest computer name announced, in user-perceived characters.
    static constexpr std::size_t nameLimit = 80;

    // Reads the settings, the permissions and the paired devices, and starts
    // the one-second tick. Hosting does not start by itself.
    static std::shared_ptr<HostModel> create(HostServices services, std::shared_ptr<Executor> engine,
                                             HostModelOptions options = {});
    HostModel(Private, HostServices services, std::shared_ptr<Executor> engine, HostModelOptions options);
    ~HostModel();
    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;

    // The last published state.
    const HostState& state() const { return published_; }
    // After every change, with the new state, on the engine executor.
    std::function<void(const HostState&)> onStateChanged;

    // The port the session listener is bound to, while there is one.
    std::optional<std::uint16_t> sessionPort() const;

    // The computer's name as phones see it.
    std::string name() const;
    // The computer's network name.
    std::string address() const;

    // Starts hosting: reads the displays and the wake targets, checks the
    // permissions and opens the session listener. Does nothing while busy
    // or running; every failure leaves an error text and "hostEnabled" as
    // it was.
    void start(Completion done);
    // Pauses hosting: closes every session and the listener. Does nothing
    // while busy; on an idle host it still says so and records the choice.
    void stop(Completion done);
    // Ends hosting because the process quits: closes pairing, every session
    // and the listener, withdraws the advertisement and lets the system
    // sleep again. Unlike stop it runs while busy and leaves "hostEnabled"
    // as the user set it, so the next launch resumes.
    void shutdown(Completion done);
    // Starts hosting if it was on when the app last ran and both
    // permissions are granted. Acts on the first call of the process only.
    void resumeIfEnabled(Completion done);
    // Reads the displays; true when at least one can be captured.
    void refreshDisplays(std::function<void(bool)> done);

    // ---- capture runs (host_model_capture.cpp)

    // The host-wide quality: stored and announced, while idle and when it
    // differs. The sessions' report of the qualities they need then switches
    // the running capture's encoders; nothing is rebuilt.
    void setVideoQuality(VideoQuality quality);
    // The enlarged pointer's scale, 1.0 to 3.0: applied to the running
    // capture first, and stored and announced only once it took it. Does
    // nothing while busy or for a scale outside the range.
    void setPointerScale(double scale);
    // Capture runs whose encoders may still be open: starting, running, or
    // stopping and not yet through. For people and tests watching the host.
    int captureRuns() const { return captureRuns_; }
    // After captureRuns() changed, on the engine executor.
    std::function<void(int captureRuns)> onCaptureRunsChanged;
    // Whether encoded frames are also made in the JSON form, because some
    // session still reads only that one (true until the sessions first say
    // what they need).
    bool legacyVideoEncoding() const;

    void refreshPermissions();
    void requestScreenPermission();
    void openPermissionSettings(bool screen);
    void requestInput();
    // Stores and applies the keep-awake setting.
    void setPowerPolicy(KeepAwakePolicy policy);
    // Copies the microphone driver's package somewhere private and hands it
    // to the system's installer; says so in `error` when that fails. The
    // installed device shows up as microphoneReady.
    void installMicrophone();

    // The window's own writes.
    void clearError();
    void selectDisplay(std::uint32_t displayID);

    // The session registry, to look at.
    const HostSessions& sessions() const { return *sessions_; }

    // ---- pairing a phone (host_model_pairing.cpp)

    // How long an invitation stays valid once its listener is ready.
    static constexpr auto invitationLifetime = std::chrono::seconds(120);

    // Opens a pairing invitation on a listener of its own, ending any
    // attempt still open. Acts only while running, idle and with a registry;
    // the invitation is published once its listener is ready.
    void openPairing();
    // Ends the open attempt, if any: its invitation, listener, connection
    // and pending approval. Leaves the pairing message, the error and `busy`
    // as they are, so the last word of the attempt stays on screen.
    void closePairing();
    // The user's answer to the re-pairing approval `approvalID`.
    void resolveRegistrationApproval(const Uuid& approvalID, bool allow);

    // ---- paired devices (host_model_devices.cpp); only the device's `id` is
    // read.

    // Unpairs the device and restarts the session listener without its key,
    // if it was running. Does nothing while busy.
    void revoke(const DeviceCredential& device, Completion done);
    // Makes the device the control device. Does nothing while busy.
    void designateHost(const DeviceCredential& device);
    // Renames the device to `name`, trimmed. Does nothing while busy.
    void rename(const DeviceCredential& device, const std::string& name);

  private:
    struct Listening;
    struct StartWait;
    class Scope;

    using TransportCompletion = std::function<void(std::exception_ptr)>;

    void initialise();
    Scope enter();
    // The caller's completion, run only once what the operation changed has
    // been published, so it reads the state it brought about.
    template <class... Args> std::function<void(Args...)> afterPublishing(std::function<void(Args...)> done);
    void publish();

    void loadRegistry();
    void installSessionCallbacks();
    void scheduleTick();
    void tick();
    void refreshKeyboardLayout();

    // The session listener.
    void startTransport(TransportCompletion done);
    void listenerState(const std::weak_ptr<Listening>& listening, SessionListener::State state);
    void listenerConnection(const std::weak_ptr<Listening>& listening,
                            std::shared_ptr<PeerConnection> connection);
    void listenerTimedOut(const std::shared_ptr<StartWait>& wait);
    void resumeWait(const std::shared_ptr<StartWait>& wait, std::exception_ptr error);
    void failBeforeReady();
    bool isCurrent(const std::shared_ptr<Listening>& listening) const;
    void stopListener(Completion done);
    void stopTransport(Completion done);
    void refreshPower();

    void sessionStateChanged();

    // Capture runs (host_model_capture.cpp).
    struct CaptureRun;
    // A change of the screen configuration: the debounced display refresh,
    // which rebuilds the capture while phones watch.
    void scheduleDisplayRefresh();
    // Starts or ends the capture as sessions come and go.
    void followSessionsWithCapture();
    // What the sessions ask of the capture: a keyframe, rate control from a
    // phone's report, the encoders they need, the controlling phone's
    // quality and pointer scale.
    void keyframeNeeded();
    void videoFeedback(const VideoFeedback& feedback, double offeredRate, SessionRole role);
    void videoProfilesChanged(const std::set<VideoQuality>& qualities);
    void videoQualityRequested(VideoQuality quality);
    void pointerScaleRequested(double scale);
    void refreshLoop();
    void refreshWhenIdle();
    void refreshDisplayConfiguration(Completion done);
    void beginCapture(bool duringQualityChange, Completion done);
    void captureStarted(const std::shared_ptr<CaptureRun>& run, std::exception_ptr error);
    void installCaptureCallbacks(CaptureController& controller, std::uint64_t serial);
    bool isCurrentCapture(std::uint64_t serial) const;
    // Ends a run taken out of `capture_`; `done` once its encoders closed.
    void stopCapture(std::shared_ptr<CaptureRun> run, Completion done = {});
    void captureOver(CaptureRun& run);
    void logVideoFeedback(const VideoFeedback& feedback, double offeredRate, SessionRole role);

    // Input injection: one action of the controlling phone, and letting go
    // of held keys and buttons.
    void remoteInput(const RemoteInput& input);
    void releaseHeldInput();

    // Asks whether the virtual microphone is there, and tells the phones
    // when that changed.
    void refreshMicrophoneReadiness();

    // Pairing (host_model_pairing.cpp).
    struct PairListening;
    void pairListenerState(const std::shared_ptr<PairListening>& listening, SessionListener::State state);
    void acceptPairing(std::shared_ptr<PeerConnection> connection, const Uuid& session);
    void pairingFrame(const std::shared_ptr<Peer>& peer, const Uuid& session, Wire::Kind kind,
                      ByteView payload);
    void pairingClosed(const std::shared_ptr<Peer>& peer);
    void finishRegistration(const RegistrationRequest& request, const std::shared_ptr<Peer>& peer,
                            const Uuid& session, std::optional<RegistrationApproval> approval);
    void sendRegistration(const DeviceCredential& credential, const std::shared_ptr<Peer>& peer,
                          const Uuid& session, std::exception_ptr restartError);
    // Lets go of a pairing connection that left the attempt, and counts it
    // until it has let go of the network.
    void releasePairPeer(std::shared_ptr<Peer> peer);
    // Runs `done` once every pairing listener and connection has closed.
    void whenPairingClosed(Completion done);
    void pairingConnectionsChanged();

    // Paired devices (host_model_devices.cpp): stores a changed copy of the
    // registry and only then publishes it; false, with the error shown, when
    // the change or the store fails.
    bool storeRegistration(const std::function<void(HostRegistration&)>& change);

    HostServices services_;
    std::shared_ptr<Executor> engine_;
    HostModelOptions options_;

    // The working state; published_ is what observers saw last.
    HostState state_;
    HostState published_;
    int depth_ = 0;
    std::vector<Completion> afterPublish_;

    PowerController power_;
    std::vector<WakeTarget> wakeTargets_;
    std::shared_ptr<HostSessions> sessions_;
    // Keeps moves on the main display until a capture run points it at the
    // captured one (setCapturedDisplay).
    InputController input_;
    std::shared_ptr<MicrophoneOutput> microphone_;
    std::shared_ptr<MicrophoneAvailabilityProbe> microphoneAvailability_;
    // The current session listener.
    std::shared_ptr<Listening> listener_;
    // Listeners taken out and cancelled, kept until they report it.
    std::vector<std::shared_ptr<Listening>> closing_;
    // The last successful display read; a start needs one.
    std::optional<std::vector<DisplayInfo>> content_;
    // Capture runs: the current one, how many may still encode, and whether
    // some session still reads JSON video (shared with the encoders'
    // threads, under its own lock).
    std::shared_ptr<CaptureRun> capture_;
    std::uint64_t captureSerial_ = 0;
    int captureRuns_ = 0;
    std::shared_ptr<std::atomic<bool>> legacyVideoEncoding_ = std::make_shared<std::atomic<bool>>(true);
    // The debounced display refresh: whether its loop runs, the wait it is
    // in, and whether a change came that the loop has not yet taken.
    bool displayRefreshing_ = false;
    std::unique_ptr<ScheduledTask> displayRefreshWait_;
    bool displayChangePending_ = false;
    std::unique_ptr<ScheduledTask> timer_;
    Executor::Clock::time_point nextTick_;
    bool booted_ = false;
    // Set by shutdown: no listener opens after it.
    bool shuttingDown_ = false;

    // The open pairing attempt; the published parts live in state_.
    std::shared_ptr<PairListening> pairListener_;
    std::shared_ptr<Peer> pairPeer_;
    // The attempt's session identifier: every callback of an attempt
    // compares its own with it, so late ones of an older attempt do nothing.
    std::optional<Uuid> activePairID_;
    bool issuedCredential_ = false;
    bool receivedRegistrationRequest_ = false;
    std::optional<RegistrationRequest> pendingRegistrationRequest_;
    // Pairing listeners and connections let go of and not yet closed, and
    // who waits for them to be.
    std::vector<std::shared_ptr<PairListening>> closingPairListeners_;
    int closingPairPeers_ = 0;
    std::vector<Completion> pairingClosedWaits_;
};

} // namespace halvorine
