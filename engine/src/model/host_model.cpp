#include "halvorine/engine/host_model.hpp"

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/base/real_time_priority.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/net/session_keys.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/engine/host_settings.hpp"
#include "halvorine/engine/installer/installer_package_snapshot.hpp"
#include "halvorine/engine/power/wake_address_provider.hpp"
#include "model/host_model_scope.hpp"
#include "model/permission_texts.hpp"
#include "model/registry_errors.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace halvorine {
namespace {

const char* const networkFailure = "Check your network connection, then try again.";
// Said where the permissions would otherwise send the user to settings that
// cannot help.
const char* const needsX11Session =
    "Halvorine needs an X11 session. This desktop runs Wayland: log out, choose "
    "an X11 (Xorg) session on the login screen and open Halvorine again.";

// Calls `done` once it has been called `count` times.
HostModel::Completion afterAll(int count, HostModel::Completion done) {
    auto remaining = std::make_shared<int>(count);
    return [remaining, done = std::move(done)] {
        if (--*remaining == 0) {
            done();
        }
    };
}

// A listener that failed or never got ready, as opposed to one closed or
// replaced meanwhile or one that could not be made at all.
// Whether hosting could not start because another program listens on the
// port: trying again changes nothing until that program lets it go.
bool portTaken(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code() == std::errc::address_in_use;
    } catch (...) {
        return false;
    }
}

bool failedBeforeReady(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SessionListening::ListenerFailed&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::shared_ptr<HostModel> HostModel::create(HostServices services, std::shared_ptr<Executor> engine,
                                             HostModelOptions options) {
    auto model =
        std::make_shared<HostModel>(Private{}, std::move(services), std::move(engine), std::move(options));
    model->initialise();
    return model;
}

// Creation, in this order: the stored members, the keyboard layout, the
// observers, the session callbacks, the paired devices, the tick.
HostModel::HostModel(Private, HostServices services, std::shared_ptr<Executor> engine,
                     HostModelOptions options)
    : services_(std::move(services)), engine_(std::move(engine)), options_(std::move(options)),
      power_(services_.sleepInhibitor, engine_),
      sessions_(HostSessions::create(HostRegistration(Uuid::random(), {}), engine_)),
      input_(services_.inputEvents, engine_),
      microphone_(MicrophoneOutput::create(services_.microphone,
                                           options_.microphoneQueue ? options_.microphoneQueue : engine_)),
      microphoneAvailability_(MicrophoneAvailabilityProbe::create(
          [playback = services_.microphone] {
              return playback ? playback->availability() : MicrophonePlayback::Availability::unavailable;
          },
          engine_, options_.microphoneProbe ? options_.microphoneProbe : engine_)),
      listening_(SessionListening::create(services_.sessionListeners, services_.advertiser, engine_,
                                          listenerReadyTimeout)),
      pairing_(PairingAttempt::create(services_.pairingListeners, services_.advertiser, services_.wallClock,
                                      engine_)),
      captures_(CaptureRuns::create(services_.capture, engine_, options_.captureQueues)),
      phonePowerPolicy_(engine_, phoneSettingHold,
                        [this](KeepAwakePolicy policy) {
                            auto scope = enter();
                            applyPowerPolicy(policy);
                            return true;
                        }),
      phoneVideoQuality_(engine_, phoneSettingHold,
                         [this](VideoQuality quality) {
                             auto scope = enter();
                             return applyVideoQuality(quality);
                         }),
      phonePointerScale_(engine_, phoneSettingHold, [this](double scale) {
          auto scope = enter();
          return applyPointerScale(scale);
      }) {
    // The settings are read here and only here.
    state_.status = L("Not Ready");
    state_.videoQuality = host_settings::storedVideoQuality(*services_.settings);
    state_.pointerScale = host_settings::storedPointerScale(*services_.settings);
    state_.inputAllowed = input_.allowed();
    state_.screenAllowed = services_.permissions->screenAllowed();
    state_.permissionSettingsPage = services_.permissions->hasSettingsPage();
    if (services_.permissions->session() != DesktopSession::x11) {
        state_.error = L(needsX11Session);
    }
    if (const auto displays = services_.displays->displays(); displays && !displays->empty()) {
        state_.selectedDisplay = displays->front().id;
        input_.displaysChanged(*displays);
    }
    state_.powerPolicy = host_settings::storedPowerPolicy(*services_.settings);
    if (options_.microphoneQueue) {
        options_.microphoneQueue->post(askRealTimePriority);
    }
}

void HostModel::initialise() {
    auto scope = enter();
    refreshKeyboardLayout();

    // An inhibitor that answers late is looked at again once it has.
    power_.setOnSettled(bound([](HostModel& m) { m.refreshPower(); }));
    services_.keyboardLayout->setOnChange([engine = engine_, changed = bound([](HostModel& m) {
                                                                 m.refreshKeyboardLayout();
                                                             })] { engine->post(changed); });
    services_.displays->setOnChange([engine = engine_, changed = bound([](HostModel& m) {
                                                           m.scheduleDisplayRefresh();
                                                       })] { engine->post(changed); });

    installSessionCallbacks();
    installServiceEvents();
    installPairingEvents();
    sessions_->updateVideoQuality(state_.videoQuality, false);
    sessions_->updatePointerScale(state_.pointerScale);
    if (options_.secretsQueue) {
        loadRegistryInBackground();
    } else {
        loadRegistry();
    }
    nextTick_ = engine_->now() + tickInterval;
    scheduleTick();
    refreshMicrophoneReadiness();
    // Nobody listens yet: what is there now is simply the first state.
    published_ = state_;
}

HostModel::~HostModel() {
    services_.keyboardLayout->setOnChange(nullptr);
    services_.displays->setOnChange(nullptr);
    if (timer_) {
        timer_->cancel();
    }
    if (displayRefreshWait_) {
        displayRefreshWait_->cancel();
    }
}

HostModel::Scope HostModel::enter() {
    if (options_.onEngineThread && !options_.onEngineThread()) {
        std::fputs("HostModel called off the engine executor\n", stderr);
        std::abort();
    }
    return Scope(*this);
}

void HostModel::publish() {
    if (state_ == published_) {
        return;
    }
    published_ = state_;
    if (onStateChanged) {
        onStateChanged(published_);
    }
}

// ---- creation

// Each callback comes from inside a registry operation on the engine
// executor, and does nothing once the controller is gone.
void HostModel::installSessionCallbacks() {
    // Called on the phones' network strands as well: straight to the
    // output, which hands everything to its own queue, never through the
    // model.
    sessions_->setMicrophoneSink(
        {.control =
             [weak = std::weak_ptr<MicrophoneOutput>(microphone_)](bool on) {
                 if (auto output = weak.lock()) {
                     output->setActive(on);
                 }
             },
         .audio =
             [weak = std::weak_ptr<MicrophoneOutput>(microphone_)](const AudioFrame& frame) {
                 if (auto output = weak.lock()) {
                     output->receive(frame);
                 }
             }});
    sessions_->updateMicrophoneReady(state_.microphoneReady);
    sessions_->onChange = bound([](HostModel& m) { m.sessionStateChanged(); });
    sessions_->onInput = bound([](HostModel& m, const RemoteInput& input) { m.input_.handle(input); });
    sessions_->onControllerClosed = bound([](HostModel& m) { m.input_.releaseAll(); });
    sessions_->onKeyframeNeeded = bound([](HostModel& m) { m.captures_->requestKeyframe(); });
    sessions_->onPowerPolicy = bound([](HostModel& m, KeepAwakePolicy p) { m.phonePowerPolicy_.request(p); });
    sessions_->onVideoFeedback = bound([](HostModel& m, const VideoFeedback& f, double rate,
                                          SessionRole role) { m.videoFeedback(f, rate, role); });
    sessions_->onVideoProfilesChanged =
        bound([](HostModel& m, const std::set<VideoQuality>& q) { m.videoProfilesChanged(q); });
    sessions_->onVideoQuality = bound([](HostModel& m, VideoQuality q) { m.phoneVideoQuality_.request(q); });
    sessions_->onPointerScale = bound([](HostModel& m, double s) { m.phonePointerScale_.request(s); });
}

// What the session listener and the capture runs report.
void HostModel::installServiceEvents() {
    listening_->onConnection = bound([](HostModel& m, std::shared_ptr<PeerConnection> connection) {
        m.sessionConnected(std::move(connection));
    });
    listening_->onFailed = bound([](HostModel& m) { m.listeningFailed(); });

    captures_->onFrame = bound([](HostModel& m, VideoQuality quality, const VideoFrame& frame,
                                  const SharedBytes& encoded, const SharedBytes& binary) {
        // A capture that delivers has got over whatever failed before.
        m.captureRebuilds_ = 0;
        m.sessions_->broadcast(frame, encoded, binary, quality);
    });
    captures_->onAudio = bound([](HostModel& m, const AudioFrame& frame) { m.sessions_->broadcast(frame); });
    // Without sound the picture is still worth having.
    captures_->onAudioError = bound([](HostModel& m, SystemAudioError error) {
        // Reconnecting cannot help while there is no sound server at all.
        m.state_.error =
            error == SystemAudioError::unavailable
                ? L("Could not stream Mac audio: the sound server is not running. Start it, then "
                    "reconnect.")
                : L("Could not stream Mac audio. Reconnect and try again.");
    });
    captures_->onCaptureEnd = bound([](HostModel& m, DisplayCaptureEnd why) {
        m.displayServerLost_ = why == DisplayCaptureEnd::connectionLost;
    });
    captures_->onError = bound([](HostModel& m) { m.captureFailed(); });
    captures_->onCountChanged = bound([](HostModel& m, int count) {
        if (m.onCaptureRunsChanged) {
            m.onCaptureRunsChanged(count);
        }
        // The last run is through and nobody watches: what it held goes
        // back to the system instead of waiting for a stream that may not
        // come (a rebuild, with phones still there, keeps it).
        if (count == 0 && !m.state_.streaming) {
            MallocPolicy::giveBack();
        }
    });
}

// A store that cannot answer (locked, missing, silent) is an error, never
// "nothing stored": a fresh registry written over the real one would unpair
// every phone. A start reads it again, so pairings come back once the
// keyring is there, without a restart.
bool HostModel::loadRegistry() {
    return adoptRegistry([this] {
        return VemoKeychain::load<HostRegistration>(*services_.secrets, VemoKeychain::hostAccount);
    });
}

void HostModel::loadRegistryInBackground() {
    registryLoading_ = true;
    auto adopt =
        bound([](HostModel& m, const std::optional<HostRegistration>& loaded, std::exception_ptr error) {
            m.registryLoading_ = false;
            m.adoptRegistry([&] {
                if (error) {
                    std::rethrow_exception(error);
                }
                return loaded;
            });
            for (auto& waiting : std::exchange(m.registryWaits_, {})) {
                waiting();
            }
        });
    options_.secretsQueue->post([secrets = services_.secrets, engine = engine_, adopt] {
        std::optional<HostRegistration> loaded;
        std::exception_ptr error;
        try {
            loaded = VemoKeychain::load<HostRegistration>(*secrets, VemoKeychain::hostAccount);
        } catch (...) {
            error = std::current_exception();
        }
        engine->post([adopt, loaded = std::move(loaded), error] { adopt(loaded, error); });
    });
}

bool HostModel::adoptRegistry(const std::function<std::optional<HostRegistration>()>& read) {
    try {
        auto loaded = read();
        const bool fresh = !loaded;
        HostRegistration registration = fresh ? HostRegistration(Uuid::random(), {}) : std::move(*loaded);
        for (const DeviceCredential& device : registration.devices()) {
            if (!device.isValid()) {
                throw RegistrationError(RegistrationError::Code::invalidRecord);
            }
        }
        if (fresh) {
            VemoKeychain::save(*services_.secrets, registration, VemoKeychain::hostAccount);
        }
        state_.registration = registration;
        sessions_->updateRegistration(std::move(registration));
        return true;
    } catch (const RegistrationError& error) {
        state_.error = registry_errors::loadText(error);
    } catch (const std::exception&) {
        // Only a registry that cannot be written gets here; to the user it
        // is the same as one that cannot be read.
        state_.error = registry_errors::loadText(RegistrationError(RegistrationError::Code::invalidRecord));
    }
    return false;
}

// ---- the tick

void HostModel::scheduleTick() {
    timer_ = engine_->postAt(nextTick_, bound([](HostModel& m) {
                                 m.nextTick_ += tickInterval;
                                 m.scheduleTick();
                                 m.tick();
                             }));
}

void HostModel::tick() {
    heapGrowth_.check();
    refreshMicrophoneReadiness();
    refreshKeyboardLayout();
    state_.inputAllowed = input_.allowed();
    if (state_.invite && state_.invite->expiresAt <= services_.wallClock->now()) {
        closePairing();
        state_.pairingMessage = L("This QR code has expired. Open a new one on your Mac.");
    }
}

// The registry tells the phones only when the layout changed, so the
// controller keeps no copy.
void HostModel::refreshKeyboardLayout() {
    sessions_->updateKeyboardLayout(services_.keyboardLayout->current());
}

// ---- what the window reads and asks

std::string HostModel::name() const {
    auto name = services_.identity->computerName();
    if (!name || name->empty()) {
        name = L("My Mac");
    }
    return unicode::graphemePrefix(*name, nameLimit);
}

std::string HostModel::address() const {
    return services_.identity->hostName();
}

void HostModel::refreshPermissions() {
    auto scope = enter();
    state_.screenAllowed = services_.permissions->screenAllowed();
    state_.inputAllowed = input_.allowed();
}

void HostModel::requestScreenPermission() {
    auto scope = enter();
    services_.permissions->requestScreen();
    refreshPermissions();
}

void HostModel::openPermissionSettings(bool screen) {
    auto scope = enter();
    services_.permissions->openSettings(screen);
}

void HostModel::requestInput() {
    auto scope = enter();
    services_.permissions->requestInput();
}

// A phone may send the same policy as often as it likes: only a change is
// written. The inhibitor is asked again either way, which is how the user
// tries again after it refused.
void HostModel::setPowerPolicy(KeepAwakePolicy policy) {
    auto scope = enter();
    phonePowerPolicy_.forget();
    applyPowerPolicy(policy);
}

void HostModel::applyPowerPolicy(KeepAwakePolicy policy) {
    if (policy != state_.powerPolicy) {
        state_.powerPolicy = policy;
        services_.settings->set(host_settings::powerPolicy, std::string(rawValue(policy)));
    }
    refreshPower();
}

void HostModel::clearError() {
    auto scope = enter();
    state_.error.reset();
}

void HostModel::selectDisplay(std::uint32_t displayID) {
    auto scope = enter();
    state_.selectedDisplay = displayID;
}

// ---- start, stop, resume

void HostModel::resumeIfEnabled(Completion done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    if (booted_) {
        engine_->post(std::move(done));
        return;
    }
    // Before any check: whatever they find, this acts once per process.
    booted_ = true;
    if (host_settings::stored<bool>(*services_.settings, host_settings::hostEnabled).value_or(false) &&
        services_.permissions->screenAllowed() && state_.inputAllowed) {
        start(std::move(done));
        return;
    }
    engine_->post(std::move(done));
}

void HostModel::start(Completion done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    if (state_.busy || state_.running) {
        engine_->post(std::move(done));
        return;
    }
    if (services_.permissions->session() != DesktopSession::x11) {
        state_.error = L(needsX11Session);
        engine_->post(std::move(done));
        return;
    }
    // A start that comes while the registry is read waits for it.
    if (registryLoading_) {
        registryWaits_.push_back(bound([done](HostModel& m) { m.start(done); }));
        return;
    }
    if (!state_.registration && !loadRegistry()) {
        engine_->post(std::move(done));
        return;
    }
    state_.busy = true;
    auto opened = bound(
        [done](HostModel& m, std::exception_ptr error) {
            if (error && portTaken(error)) {
                m.state_.error =
                    L("Another program is using port %ld, which Halvorine needs to connect. Quit "
                      "that program, then try again.",
                      m.options_.sessionPort);
            } else if (error) {
                m.state_.error = L("Could not get ready to connect. Try again in a moment.");
            } else {
                m.services_.settings->set(host_settings::hostEnabled, true);
            }
            m.state_.busy = false;
            done();
        },
        done);
    refreshDisplays(bound(
        [opened, done](HostModel& m, bool) {
            // The whole list: only a connecting phone cuts it.
            m.wakeTargets_ = WakeAddressProvider::current(*m.services_.networkInterfaces);
            if (!m.content_) {
                m.state_.busy = false;
                done();
                return;
            }
            if (!m.input_.allowed()) {
                m.services_.permissions->requestInput();
                m.state_.error = L(permissionTexts(*m.services_.permissions).inputDenied);
                m.state_.busy = false;
                done();
                return;
            }
            m.openListening(opened);
        },
        done));
}

void HostModel::stop(Completion done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    if (state_.busy) {
        engine_->post(std::move(done));
        return;
    }
    state_.busy = true;
    closePairing();
    stopTransport(bound(
        [done](HostModel& m) {
            m.state_.status = L("Connections Paused");
            m.services_.settings->set(host_settings::hostEnabled, false);
            m.state_.busy = false;
            done();
        },
        done));
}

// Done once the pairing connections have closed as well: they live on the
// same network context.
void HostModel::shutdown(Completion done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    shuttingDown_ = true;
    closePairing();
    auto closed = afterAll(2, std::move(done));
    stopTransport(closed);
    pairing_->whenClosed(closed);
}

std::optional<std::uint16_t> HostModel::sessionPort() const {
    return listening_->port();
}

// Done once the capture's encoders and the sessions' and the listener's
// connections have closed, so a quitting process may then let the network
// context go.
void HostModel::stopTransport(Completion done) {
    auto closed = afterAll(3, std::move(done));
    // Ended first: the sessions' change report then finds no run to end.
    captures_->end(closed);
    sessions_->stop(closed);
    input_.releaseAll();
    closeListening(bound(
        [closed](HostModel& m) {
            m.refreshPower();
            closed();
        },
        closed));
}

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

// ---- sessions

void HostModel::sessionStateChanged() {
    const int controllers = sessions_->controllerCount();
    const int observers = sessions_->observerCount();
    const int sessions = controllers + observers;
    state_.streaming = sessions > 0;
    auto connected = sessions_->connectedDeviceIDs();
    // "Paired. Connect from your iPhone." is done with once a phone comes.
    const bool arrived = !std::includes(state_.connectedDevices.begin(), state_.connectedDevices.end(),
                                        connected.begin(), connected.end());
    if (arrived && state_.pairingMessage == L("Paired. Connect from your iPhone.")) {
        state_.pairingMessage.clear();
    }
    state_.connectedDevices = std::move(connected);
    if (sessions > 0) {
        state_.status = L("Connected: %ld · Control: %ld · View only: %ld", sessions, controllers, observers);
    } else {
        state_.status = state_.running ? L("Ready to Connect") : L("Not Ready");
    }
    refreshPower();
    followSessionsWithCapture();
}

// ---- the session listener

void HostModel::openListening(Opened done) {
    auto finish = [this](Opened done, std::exception_ptr error) {
        engine_->post([done = std::move(done), error] { done(error); });
    };
    if (!state_.registration) {
        finish(std::move(done),
               std::make_exception_ptr(RegistrationError(RegistrationError::Code::invalidRecord)));
        return;
    }
    // An operation that was under way when the process began to quit (a
    // pairing or an unpairing between its stop and its start) must not open
    // a listener after the shutdown closed the last one.
    if (shuttingDown_) {
        finish(std::move(done), std::make_exception_ptr(SessionListening::ListenerCancelled()));
        return;
    }
    ServiceRecord record{
        .name = VemoService::name(state_.registration->id()),
        .type = std::string(VemoService::type),
        .port = 0,
        .txt = {{"name", name()}, {"version", std::to_string(Wire::version)}},
    };
    listening_->open(Pairing::sessionKeys(*state_.registration), options_.sessionPort, std::move(record),
                     bound(
                         [done](HostModel& m, std::exception_ptr error) {
                             if (!error) {
                                 m.state_.running = true;
                                 m.sessionStateChanged();
                                 m.state_.error.reset();
                             } else if (failedBeforeReady(error)) {
                                 // Nothing listens.
                                 m.state_.running = false;
                                 m.refreshPower();
                                 m.state_.error = L(networkFailure);
                             }
                             done(error);
                         },
                         [done] { done(std::make_exception_ptr(SessionListening::ListenerCancelled())); }));
}

void HostModel::closeListening(Completion done) {
    state_.running = false;
    refreshPower();
    listening_->close(std::move(done));
}

// After it was ready: nothing listens any more, so the status says so,
// while sessions already accepted go on.
void HostModel::listeningFailed() {
    state_.running = false;
    sessionStateChanged();
    state_.error = L(networkFailure);
}

void HostModel::sessionConnected(std::shared_ptr<PeerConnection> connection) {
    if (!state_.running || state_.busy) {
        connection->cancel();
        return;
    }
    wakeTargets_ = WakeAddressProvider::current(*services_.networkInterfaces);
    if (wakeTargets_.size() > wakeTargetLimit) {
        wakeTargets_.resize(wakeTargetLimit);
    }
    refreshPower();
    sessions_->accept(std::move(connection));
}

void HostModel::refreshPower() {
    if (!power_.apply(state_.powerPolicy, state_.running, state_.streaming)) {
        state_.error = L("Could not keep your Mac awake. Try again.");
    }
    state_.isPreventingSleep = power_.active();
    sessions_->updatePower(HostPowerStatus{state_.powerPolicy, power_.active()}, wakeTargets_);
}

// ---- the microphone

// The registry switches a running microphone off when the device goes, and
// tells the phones either way in a new welcome.
void HostModel::refreshMicrophoneReadiness() {
    microphoneAvailability_->poll(bound([](HostModel& m, bool available) {
        if (available != m.state_.microphoneReady) {
            m.state_.microphoneReady = available;
            if (available) {
                m.state_.microphoneInstallIssue.reset();
            }
            m.sessions_->updateMicrophoneReady(available);
        }
    }));
}

// Each failure names its cause, and only those that another attempt may
// mend ask for one: on Linux the application may simply have been built or
// installed without the package, or the desktop may have no program that
// opens one.
void HostModel::installMicrophone() {
    auto scope = enter();
    state_.microphoneInstallIssue.reset();
    const auto package = services_.installer ? services_.installer->package() : std::nullopt;
    if (!package) {
        state_.microphoneInstallIssue =
            L("This installation of Halvorine does not include the microphone package.");
        return;
    }
    const char* const failure = "Could not open the microphone installer. Try again.";
    std::filesystem::path copy;
    try {
        copy = InstallerPackageSnapshot::create(*package, services_.installer->temporaryDirectory());
    } catch (const std::exception&) {
        state_.microphoneInstallIssue = L(failure);
        return;
    }
    auto failed = bound([failure](HostModel& m) { m.state_.microphoneInstallIssue = L(failure); });
    const bool opened = services_.installer->open(copy, [engine = engine_, failed](bool succeeded) {
        if (!succeeded) {
            engine->post(failed);
        }
    });
    if (!opened) {
        state_.microphoneInstallIssue = L("Could not open the microphone installer: this computer has no "
                                          "program that opens software packages.");
    }
}

} // namespace halvorine
