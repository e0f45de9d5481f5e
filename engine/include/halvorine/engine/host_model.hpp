#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/pairing/secret_store.hpp"
#include "halvorine/core/power/wake_target.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/capture/capture_runs.hpp"
#include "halvorine/engine/displays/display_refresh.hpp"
#include "halvorine/engine/host_state.hpp"
#include "halvorine/engine/input/input_controller.hpp"
#include "halvorine/engine/latest_after_hold.hpp"
#include "halvorine/engine/listen/session_listening.hpp"
#include "halvorine/engine/microphone/microphone_availability_probe.hpp"
#include "halvorine/engine/microphone/microphone_output.hpp"
#include "halvorine/engine/pairing/pairing_attempt.hpp"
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
#include "halvorine/engine/registry/registry_keeper.hpp"
#include "halvorine/engine/repeating_timer.hpp"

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
    // keep it waiting. None: the engine executor. The output's queue carries
    // the phone's voice, so its thread is asked to run at real-time priority
    // (where the user may have it): a busy machine would otherwise hold the
    // frames back.
    std::shared_ptr<Executor> microphoneQueue = {};
    std::shared_ptr<Executor> microphoneProbe = {};
    // A serial executor off the engine thread where the paired devices are
    // read and written, so a keyring that is slow to answer (or waits for
    // the user to unlock it) never holds the phones, nor the window waiting
    // for its first state. None: the engine executor, still answering later.
    std::shared_ptr<Executor> secretsQueue = {};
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
    // A setting the controlling phone changed is changed again by it at most
    // once in this long; what it asks meanwhile waits, the latest winning.
    static constexpr auto phoneSettingHold = std::chrono::milliseconds(250);
    // How much the host may grow before the tick hands the heap's free
    // memory back.
    static constexpr std::size_t heapSlack = 16 * 1024 * 1024;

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
    // the running capture's encoders; nothing is rebuilt. The window's
    // choice; the controlling phone's goes through phoneSettingHold.
    void setVideoQuality(VideoQuality quality);
    // The enlarged pointer's scale, 1.0 to 3.0: applied to the running
    // capture first, and stored and announced only once it took it. Does
    // nothing while busy or for a scale outside the range.
    void setPointerScale(double scale);
    // Capture runs whose encoders may still be open: starting, running, or
    // stopping and not yet through. For people and tests watching the host.
    int captureRuns() const;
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
    // to the system's installer; says why in `microphoneInstallIssue` when
    // that fails. The installed device shows up as microphoneReady.
    void installMicrophone();

    // The window's own writes.
    void clearError();
    void selectDisplay(std::uint32_t displayID);

    // The session registry, to look at.
    const HostSessions& sessions() const { return *sessions_; }

    // ---- pairing a phone (host_model_pairing.cpp)

    // How long an invitation stays valid once its listener is ready.
    static constexpr auto invitationLifetime = PairingAttempt::invitationLifetime;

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

    // ---- paired devices (host_model_devices.cpp), named by their id.

    // Each is stored in the keyring first, off the engine thread, and only
    // then published; sessions and capture go on meanwhile. A device that is
    // not paired is refused alike by all three, with the error text and
    // nothing else.

    // Unpairs the device and restarts the session listener without its key,
    // if it was running. Does nothing while busy; busy until it is through.
    void revoke(const Uuid& deviceID, Completion done);
    // Makes the device the control device. Does nothing while busy.
    void designateHost(const Uuid& deviceID);
    // Renames the device to `name`, trimmed. Does nothing while busy.
    void rename(const Uuid& deviceID, const std::string& name);

  private:
    class Scope;
    using Opened = std::function<void(std::exception_ptr)>;

    void initialise();
    Scope enter();
    // The caller's completion, run only once what the operation changed has
    // been published, so it reads the state it brought about.
    template <class... Args> std::function<void(Args...)> afterPublishing(std::function<void(Args...)> done);
    // A callback that, while the controller lives, enters it and runs
    // `body(model, arguments...)`; once it is gone, nothing (or `gone()`).
    template <class Body> auto bound(Body body);
    template <class Body, class Gone> auto bound(Body body, Gone gone);
    void publish();

    // True once the paired devices are there; the error says why not.
    bool adoptRegistry(const RegistryKeeper::Answer& answer);
    void installSessionCallbacks();
    void installServiceEvents();
    void tick();
    void refreshKeyboardLayout();

    // The session listener (host_model_listening.cpp), opened with the
    // paired phones' keys; `done` once it is ready and running, or with why
    // not.
    void openListening(Opened done);
    // `done` once the listener has closed; not running from here on.
    void closeListening(Completion done);
    void listeningFailed();
    void sessionConnected(std::shared_ptr<PeerConnection> connection);
    void stopTransport(Completion done);
    void refreshPower();
    void applyPowerPolicy(KeepAwakePolicy policy);

    void sessionStateChanged();

    // Capture runs (host_model_capture.cpp).
    // Starts or ends the capture as sessions come and go.
    void followSessionsWithCapture();
    void videoFeedback(const VideoFeedback& feedback, double offeredRate, SessionRole role);
    void videoProfilesChanged(const std::set<VideoQuality>& qualities);
    // The display refresh is due: reads the displays and rebuilds the
    // capture while phones watch.
    void refreshDisplayConfiguration(Completion done);
    void beginCapture(bool duringQualityChange, Completion done);
    void captureStarted(std::exception_ptr error, bool current);
    void captureFailed();
    // False while another operation keeps the setting from changing now.
    bool applyVideoQuality(VideoQuality quality);
    bool applyPointerScale(double scale);
    void logVideoFeedback(const VideoFeedback& feedback, double offeredRate, SessionRole role);

    // Asks whether the virtual microphone is there, and tells the phones
    // when that changed.
    void refreshMicrophoneReadiness();

    // Pairing (host_model_pairing.cpp).
    void installPairingEvents();
    void pairingRequested(const PairingAttempt::Asker& asker, const RegistrationRequest& request,
                          std::optional<RegistrationApproval> approval);
    // The one sequence that spans the machines: the registry with the new
    // phone is stored, the session listener opened again with its key, and
    // only then the phone gets its credential.
    void registerPhone(const PairingAttempt::Asker& asker, const DeviceCredential& credential);

    // Paired devices (host_model_devices.cpp): publishes a change the
    // keyring took and hands it to the sessions; false, with the error
    // shown, when the change or the store failed.
    bool registryChanged(const RegistryKeeper::Answer& answer);
    // After an unpairing was stored: ends any pairing and makes the session
    // listener again without the phone's key, if it was running.
    void replaceListenerAfterRevoke(bool wasRunning, Completion done);

    HostServices services_;
    std::shared_ptr<Executor> engine_;
    HostModelOptions options_;

    // The working state; published_ is what observers saw last.
    HostState state_;
    HostState published_;
    // How deep the current entries go, and what waits for the outermost
    // one to publish (host_model_scope.hpp).
    struct Entries {
        int depth = 0;
        std::vector<Completion> afterPublish;
    };
    Entries entries_;

    PowerController power_;
    std::vector<WakeTarget> wakeTargets_;
    std::shared_ptr<HostSessions> sessions_;
    // Keeps moves on the main display until a capture run points it at the
    // captured one (setCapturedDisplay).
    InputController input_;
    std::shared_ptr<MicrophoneOutput> microphone_;
    std::shared_ptr<MicrophoneAvailabilityProbe> microphoneAvailability_;
    std::shared_ptr<SessionListening> listening_;
    std::shared_ptr<PairingAttempt> pairing_;
    std::shared_ptr<CaptureRuns> captures_;
    std::shared_ptr<RegistryKeeper> registry_;
    // The last successful display read; a start needs one.
    std::optional<std::vector<DisplayInfo>> content_;
    std::shared_ptr<DisplayRefresh> displayRefresh_;
    // The capture lost its connection to the display server, and the
    // displays have not been read since.
    bool displayServerLost_ = false;
    RepeatingTimer tick_;
    // Memory a burst left free in the heap (a flood of large messages,
    // thousands of connections) goes back within a tick of it.
    MallocPolicy::GrowthWatch heapGrowth_{heapSlack};
    bool booted_ = false;
    // Set by shutdown: no listener opens after it.
    bool shuttingDown_ = false;
    // What the controlling phone asks of the settings: a phone repeating
    // itself thousands of times a second must not cost the other phones a
    // welcome each time, nor the host a write, an inhibitor call or a
    // keyframe. A choice made in the window drops what waits here.
    struct PhoneSettings {
        LatestAfterHold<KeepAwakePolicy> powerPolicy;
        LatestAfterHold<VideoQuality> videoQuality;
        LatestAfterHold<double> pointerScale;
    };
    PhoneSettings phoneSettings_;
};

} // namespace halvorine
