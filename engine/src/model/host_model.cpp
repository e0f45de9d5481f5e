#include "halvorine/engine/host_model.hpp"

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/base/real_time_priority.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/engine/host_settings.hpp"
#include "halvorine/engine/installer/installer_package_snapshot.hpp"
#include "halvorine/engine/power/wake_address_provider.hpp"
#include "model/failure_texts.hpp"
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
      registry_(RegistryKeeper::create(services_.secrets, engine_, options_.secretsQueue)),
      displayRefresh_(DisplayRefresh::create(engine_)),
      tick_(engine_, tickInterval), phoneSettings_{{engine_, phoneSettingHold,
                                                    [this](KeepAwakePolicy policy) {
                                                        auto scope = enter();
                                                        applyPowerPolicy(policy);
                                                        return true;
                                                    }},
                                                   {engine_, phoneSettingHold,
                                                    [this](VideoQuality quality) {
                                                        auto scope = enter();
                                                        return applyVideoQuality(quality);
                                                    }},
                                                   {engine_, phoneSettingHold, [this](double scale) {
                                                        auto scope = enter();
                                                        return applyPointerScale(scale);
                                                    }}} {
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
                                                           m.displayRefresh_->schedule();
                                                       })] { engine->post(changed); });
    // A setting that could not be written is gone at the next launch. The
    // store tells the first failure of a run of them, so the window shows
    // it once, not at every change.
    services_.settings->setOnWriteFailed(
        [engine = engine_, failed = bound([](HostModel& m) {
                               m.state_.error = L("Could not save settings. Check that your configuration "
                                                  "folder can be written, then change the setting again.");
                           })] { engine->post(failed); });
    // The refresh waits while another operation holds the host: `busy` is
    // the one guard against overlapping.
    displayRefresh_->isBusy = [weak = weak_from_this()] {
        auto model = weak.lock();
        return model && model->state_.busy;
    };
    displayRefresh_->onRefresh =
        bound([](HostModel& m, const Completion& done) { m.refreshDisplayConfiguration(done); });

    installSessionCallbacks();
    installServiceEvents();
    installPairingEvents();
    sessions_->updateVideoQuality(state_.videoQuality, false);
    sessions_->updatePointerScale(state_.pointerScale);
    registry_->load(
        bound([](HostModel& m, const RegistryKeeper::Answer& answer) { m.adoptRegistry(answer); }));
    tick_.start(bound([](HostModel& m) { m.tick(); }));
    refreshMicrophoneReadiness();
    // Nobody listens yet: what is there now is simply the first state.
    published_ = state_;
}

HostModel::~HostModel() {
    services_.keyboardLayout->setOnChange(nullptr);
    services_.displays->setOnChange(nullptr);
    services_.settings->setOnWriteFailed(nullptr);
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
    sessions_->onPowerPolicy =
        bound([](HostModel& m, KeepAwakePolicy p) { m.phoneSettings_.powerPolicy.request(p); });
    sessions_->onVideoFeedback = bound([](HostModel& m, const VideoFeedback& f, double rate,
                                          SessionRole role) { m.videoFeedback(f, rate, role); });
    sessions_->onVideoProfilesChanged =
        bound([](HostModel& m, const std::set<VideoQuality>& q) { m.videoProfilesChanged(q); });
    sessions_->onVideoQuality =
        bound([](HostModel& m, VideoQuality q) { m.phoneSettings_.videoQuality.request(q); });
    sessions_->onPointerScale =
        bound([](HostModel& m, double s) { m.phoneSettings_.pointerScale.request(s); });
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
        m.displayRefresh_->frameDelivered();
        m.sessions_->broadcast(frame, encoded, binary, quality);
    });
    // On the capture's audio queue: straight to the sessions' connections.
    captures_->onAudio = [audio = sessions_->audioFanOut()](const AudioFrame& frame) {
        audio->broadcast(frame);
    };
    // Without sound the picture is still worth having.
    captures_->onAudioError = bound(
        [](HostModel& m, SystemAudioError error) { m.state_.error = L(systemAudioFailureText(error)); });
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

// A keyring that cannot answer (locked, missing, silent) leaves the host
// without paired devices, never with a fresh registry over the stored one,
// and a start reads it again: pairings come back once the keyring is there,
// without a restart.
bool HostModel::adoptRegistry(const RegistryKeeper::Answer& answer) {
    // A start and the launch may wait for the same read.
    if (state_.registration) {
        return true;
    }
    if (!answer.registration) {
        state_.error = registry_errors::loadText(answer);
        // The error line may give way to another failure; the devices card
        // keeps saying why it has nothing to list.
        state_.registrationProblem = state_.error;
        return false;
    }
    state_.registration = answer.registration;
    state_.registrationProblem.reset();
    sessions_->updateRegistration(*answer.registration);
    return true;
}

// ---- the tick

void HostModel::tick() {
    heapGrowth_.check();
    refreshMicrophoneReadiness();
    refreshKeyboardLayout();
    state_.inputAllowed = input_.allowed();
    if (state_.invite && state_.invite->expiresAt <= services_.wallClock->now()) {
        closePairing();
        state_.pairingMessage = L("This QR code has expired. Open a new one on this computer.");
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
        name = L("My Computer");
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
    phoneSettings_.powerPolicy.forget();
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
    // Without the paired devices (still being read, or a keyring that
    // failed) the start waits for them to be read, busy meanwhile: a keyring
    // that asks to be unlocked may take as long as the user does, and the
    // window must not offer a start that is already under way.
    if (!state_.registration) {
        state_.busy = true;
        registry_->load(bound(
            [done](HostModel& m, const RegistryKeeper::Answer& answer) {
                m.state_.busy = false;
                if (m.adoptRegistry(answer)) {
                    m.start(done);
                } else {
                    done();
                }
            },
            done));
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
                m.state_.error = L("Could not get ready to connect on port %ld. Check this computer’s "
                                   "network connection and that no firewall blocks the port, then try again.",
                                   m.options_.sessionPort);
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
