#include "halvorine/engine/host_model.hpp"

#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/net/session_keys.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/engine/installer/installer_package_snapshot.hpp"
#include "halvorine/engine/power/wake_address_provider.hpp"
#include "model/host_model_scope.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace halvorine {
namespace {

// The stored settings.
constexpr const char* hostEnabledKey = "hostEnabled";
constexpr const char* videoQualityKey = "videoQuality";
constexpr const char* pointerScaleKey = "pointerScale";
constexpr const char* hostPowerPolicyKey = "hostPowerPolicy";

const char* const networkFailure = "Check your network connection, then try again.";

// Why a start's wait for the listener ended without it becoming ready.
class ListenerFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class ListenerCancelled : public std::runtime_error {
  public:
    ListenerCancelled() : std::runtime_error("the session listener was cancelled or replaced") {}
};

template <class T> std::optional<T> stored(const SettingsStore& settings, const std::string& key) {
    const auto value = settings.value(key);
    if (!value || !std::holds_alternative<T>(*value)) {
        return std::nullopt;
    }
    return std::get<T>(*value);
}

VideoQuality storedVideoQuality(const SettingsStore& settings) {
    return stored<std::string>(settings, videoQualityKey) == "balanced" ? VideoQuality::balanced
                                                                        : VideoQuality::sharp;
}

double storedPointerScale(const SettingsStore& settings) {
    const double scale = stored<double>(settings, pointerScaleKey).value_or(0);
    return std::isfinite(scale) && scale >= 1.0 && scale <= 3.0 ? scale : 1.0;
}

KeepAwakePolicy storedPowerPolicy(const SettingsStore& settings) {
    const auto text = stored<std::string>(settings, hostPowerPolicyKey);
    if (text == "off") {
        return KeepAwakePolicy::off;
    }
    if (text == "whileAvailable") {
        return KeepAwakePolicy::whileAvailable;
    }
    return KeepAwakePolicy::whileConnected;
}

} // namespace

// One session listener with its announcement. The listener's handlers hold
// it weakly: whoever keeps it (`listener_`, then `closing_`) decides how
// long its reports still count.
struct HostModel::Listening {
    std::shared_ptr<SessionListener> listener;
    ServiceRecord record;
    // Published once the listener is ready, withdrawn with this object.
    std::unique_ptr<ServiceAdvertiser::Advertisement> advertisement;
    // The start waiting for this listener's first decisive state.
    std::shared_ptr<StartWait> wait;
    // Set once the listener is taken out: its cancelled report then only
    // completes the stop, and every other report is ignored.
    std::optional<Completion> onCancelled;
};

// A start waiting for its listener. `pending` turns false with the first
// report, or the timeout, that resumes it; later ones only have their side
// effects.
struct HostModel::StartWait {
    bool pending = true;
    std::unique_ptr<ScheduledTask> timeout;
    TransportCompletion resume;
};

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
          [playback = services_.microphone] { return playback && playback->available(); }, engine_,
          options_.microphoneProbe ? options_.microphoneProbe : engine_)) {
    // The settings are read here and only here.
    state_.status = L("Not Ready");
    state_.videoQuality = storedVideoQuality(*services_.settings);
    state_.pointerScale = storedPointerScale(*services_.settings);
    state_.inputAllowed = input_.allowed();
    state_.screenAllowed = services_.permissions->screenAllowed();
    if (const auto displays = services_.displays->displays(); displays && !displays->empty()) {
        state_.selectedDisplay = displays->front().id;
        input_.displaysChanged(*displays);
    }
    state_.powerPolicy = storedPowerPolicy(*services_.settings);
}

void HostModel::initialise() {
    auto scope = enter();
    refreshKeyboardLayout();

    const std::weak_ptr<HostModel> weak = weak_from_this();
    // An inhibitor that answers late is looked at again once it has.
    power_.setOnSettled([weak] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->refreshPower();
        }
    });
    services_.keyboardLayout->setOnChange([weak, engine = engine_] {
        engine->post([weak] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->refreshKeyboardLayout();
            }
        });
    });
    services_.displays->setOnChange([weak, engine = engine_] {
        engine->post([weak] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->scheduleDisplayRefresh();
            }
        });
    });

    installSessionCallbacks();
    sessions_->updateVideoQuality(state_.videoQuality, false);
    sessions_->updatePointerScale(state_.pointerScale);
    loadRegistry();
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

void HostModel::installSessionCallbacks() {
    const std::weak_ptr<HostModel> weak = weak_from_this();
    // Each callback comes from inside a registry operation on the engine
    // executor, and does nothing once the controller is gone.
    auto with = [weak](auto body) {
        return [weak, body](auto&&... arguments) {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                body(*model, arguments...);
            }
        };
    };
    sessions_->onMicrophoneControl = with([](HostModel& m, bool on) { m.microphone_->setActive(on); });
    sessions_->onMicrophoneAudio = with([](HostModel& m, const AudioFrame& f) { m.microphone_->receive(f); });
    sessions_->updateMicrophoneReady(state_.microphoneReady);
    sessions_->onChange = with([](HostModel& m) { m.sessionStateChanged(); });
    sessions_->onInput = with([](HostModel& m, const RemoteInput& input) { m.remoteInput(input); });
    sessions_->onControllerClosed = with([](HostModel& m) { m.releaseHeldInput(); });
    sessions_->onKeyframeNeeded = with([](HostModel& m) { m.keyframeNeeded(); });
    sessions_->onPowerPolicy = with([](HostModel& m, KeepAwakePolicy p) { m.setPowerPolicy(p); });
    sessions_->onVideoFeedback = with([](HostModel& m, const VideoFeedback& f, double rate,
                                         SessionRole role) { m.videoFeedback(f, rate, role); });
    sessions_->onVideoProfilesChanged =
        with([](HostModel& m, const std::set<VideoQuality>& q) { m.videoProfilesChanged(q); });
    sessions_->onVideoQuality = with([](HostModel& m, VideoQuality q) { m.videoQualityRequested(q); });
    sessions_->onPointerScale = with([](HostModel& m, double s) { m.pointerScaleRequested(s); });
}

// A store that cannot answer (locked, missing) is an error, never "nothing
// stored": a fresh registry written over the real one would unpair every
// phone. The load is not retried while the process runs.
void HostModel::loadRegistry() {
    try {
        auto loaded = VemoKeychain::load<HostRegistration>(*services_.secrets, VemoKeychain::hostAccount);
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
    } catch (const RegistrationError& error) {
        state_.error = error.errorDescription();
    } catch (const std::exception&) {
        // Only a registry that cannot be written gets here; to the user it
        // is the same as one that cannot be read.
        state_.error = RegistrationError(RegistrationError::Code::invalidRecord).errorDescription();
    }
}

// ---- the tick

void HostModel::scheduleTick() {
    timer_ = engine_->postAt(nextTick_, [weak = weak_from_this()] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->nextTick_ += tickInterval;
            model->scheduleTick();
            model->tick();
        }
    });
}

void HostModel::tick() {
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

void HostModel::setPowerPolicy(KeepAwakePolicy policy) {
    auto scope = enter();
    state_.powerPolicy = policy;
    services_.settings->set(hostPowerPolicyKey, std::string(rawValue(policy)));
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
    if (stored<bool>(*services_.settings, hostEnabledKey).value_or(false) &&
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
    if (!state_.registration) {
        state_.error = L("Could not load your paired devices. Reopen Halvorine and try again.");
        engine_->post(std::move(done));
        return;
    }
    state_.busy = true;
    refreshDisplays([weak = weak_from_this(), done = std::move(done)](bool) mutable {
        auto model = weak.lock();
        if (!model) {
            done();
            return;
        }
        auto scope = model->enter();
        // The whole list: only a connecting phone cuts it.
        model->wakeTargets_ = WakeAddressProvider::current(*model->services_.networkInterfaces);
        if (!model->content_) {
            model->state_.busy = false;
            done();
            return;
        }
        if (!model->input_.allowed()) {
            model->services_.permissions->requestInput();
            model->state_.error = L("Allow Halvorine to control your Mac in System Settings.");
            model->state_.busy = false;
            done();
            return;
        }
        model->startTransport([weak, done = std::move(done)](std::exception_ptr error) {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                if (error) {
                    model->state_.error = L("Could not get ready to connect. Try again in a moment.");
                } else {
                    model->services_.settings->set(hostEnabledKey, true);
                }
                model->state_.busy = false;
            }
            done();
        });
    });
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
    stopTransport([weak = weak_from_this(), done = std::move(done)] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->state_.status = L("Connections Paused");
            model->services_.settings->set(hostEnabledKey, false);
            model->state_.busy = false;
        }
        done();
    });
}

// Done once the pairing connections have closed as well: they live on the
// same network context.
void HostModel::shutdown(Completion done) {
    auto scope = enter();
    done = afterPublishing(std::move(done));
    shuttingDown_ = true;
    closePairing();
    auto remaining = std::make_shared<int>(2);
    auto closed = [remaining, done = std::move(done)] {
        if (--*remaining == 0) {
            done();
        }
    };
    stopTransport(closed);
    whenPairingClosed(closed);
}

std::optional<std::uint16_t> HostModel::sessionPort() const {
    if (!listener_) {
        return std::nullopt;
    }
    return listener_->listener->port();
}

// Done once the capture's encoders and the sessions' and the listener's
// connections have closed, so a quitting process may then let the network
// context go.
void HostModel::stopTransport(Completion done) {
    auto remaining = std::make_shared<int>(3);
    auto closed = [remaining, done = std::move(done)] {
        if (--*remaining == 0) {
            done();
        }
    };
    // Taken out first: the sessions' change report then finds no run to end.
    auto run = std::exchange(capture_, nullptr);
    sessions_->stop(closed);
    releaseHeldInput();
    stopCapture(std::move(run), closed);
    stopListener([weak = weak_from_this(), closed] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->refreshPower();
        }
        closed();
    });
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
        state_.error = L("Allow screen recording for Halvorine in System Settings, then reopen the app.");
        state_.screenAllowed = services_.permissions->screenAllowed();
        state_.inputAllowed = input_.allowed();
    } else if (displays->empty()) {
        content_.reset();
        state_.displays.clear();
        state_.error = L("No display is available. Check your monitor connection.");
    } else {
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
    state_.connectedDevices = sessions_->connectedDeviceIDs();
    if (sessions > 0) {
        state_.status = L("Connected: %ld · Control: %ld · View only: %ld", sessions, controllers, observers);
    } else {
        state_.status = state_.running ? L("Ready to Connect") : L("Not Ready");
    }
    refreshPower();
    followSessionsWithCapture();
}

// ---- the session listener

void HostModel::startTransport(TransportCompletion done) {
    auto finish = [this](TransportCompletion done, std::exception_ptr error) {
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
        finish(std::move(done), std::make_exception_ptr(ListenerCancelled()));
        return;
    }
    auto listening = std::make_shared<Listening>();
    try {
        listening->listener = services_.sessionListeners->listen(Pairing::sessionKeys(*state_.registration),
                                                                 options_.sessionPort);
    } catch (...) {
        finish(std::move(done), std::current_exception());
        return;
    }
    listening->record = ServiceRecord{
        .name = VemoService::name(state_.registration->id()),
        .type = std::string(VemoService::type),
        .port = listening->listener->port(),
        .txt = {{"name", name()}, {"version", std::to_string(Wire::version)}},
    };
    listener_ = listening;

    auto wait = std::make_shared<StartWait>();
    listening->wait = wait;
    wait->resume = [weak = weak_from_this(), weakListening = std::weak_ptr<Listening>(listening),
                    done = std::move(done)](std::exception_ptr error) {
        if (error) {
            auto listening = weakListening.lock();
            if (listening) {
                listening->listener->cancel();
            }
            if (auto model = weak.lock(); model && listening && model->listener_ == listening) {
                model->listener_.reset();
            }
        }
        done(error);
    };
    wait->timeout = engine_->postAfter(listenerReadyTimeout, [weak = weak_from_this(), wait] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            model->listenerTimedOut(wait);
        } else if (wait->pending) {
            wait->pending = false;
            wait->resume(std::make_exception_ptr(ListenerCancelled()));
        }
    });

    // Every report is handed to a task of its own, which checks first that
    // the listener is still the current one.
    const std::weak_ptr<Listening> weakListening = listening;
    SessionListener::Handlers handlers;
    handlers.onState = [weak = weak_from_this(), engine = engine_,
                        weakListening](SessionListener::State state, const std::string&) {
        engine->post([weak, weakListening, state] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->listenerState(weakListening, state);
            }
        });
    };
    handlers.onConnection = [weak = weak_from_this(), engine = engine_,
                             weakListening](std::shared_ptr<PeerConnection> connection) {
        engine->post([weak, weakListening, connection = std::move(connection)]() mutable {
            auto model = weak.lock();
            if (!model) {
                connection->cancel();
                return;
            }
            auto scope = model->enter();
            model->listenerConnection(weakListening, std::move(connection));
        });
    };
    listening->listener->start(std::move(handlers));
}

bool HostModel::isCurrent(const std::shared_ptr<Listening>& listening) const {
    return listening && listening == listener_;
}

void HostModel::listenerState(const std::weak_ptr<Listening>& weakListening, SessionListener::State state) {
    auto listening = weakListening.lock();
    if (!listening) {
        return;
    }
    if (listening->onCancelled) {
        if (state == SessionListener::State::cancelled) {
            auto done = std::move(*listening->onCancelled);
            std::erase(closing_, listening);
            // A start still waiting for it (a shutdown may take out a
            // listener that is not ready yet) learns that it is gone.
            resumeWait(listening->wait, std::make_exception_ptr(ListenerCancelled()));
            done();
        }
        return;
    }
    if (!isCurrent(listening)) {
        resumeWait(listening->wait, std::make_exception_ptr(ListenerCancelled()));
        return;
    }
    switch (state) {
    case SessionListener::State::ready:
        state_.running = true;
        if (!listening->advertisement) {
            listening->advertisement = services_.advertiser->advertise(listening->record);
        }
        sessionStateChanged();
        state_.error.reset();
        resumeWait(listening->wait, nullptr);
        break;
    case SessionListener::State::failed:
        if (listening->wait && listening->wait->pending) {
            failBeforeReady();
            resumeWait(listening->wait, std::make_exception_ptr(ListenerFailed(networkFailure)));
            break;
        }
        // After it was ready: nothing listens any more, so the listener goes
        // and the status says so, while sessions already accepted go on.
        state_.running = false;
        listening->listener->cancel();
        listener_.reset();
        sessionStateChanged();
        state_.error = L(networkFailure);
        break;
    case SessionListener::State::cancelled:
        resumeWait(listening->wait, std::make_exception_ptr(ListenerCancelled()));
        break;
    }
}

void HostModel::failBeforeReady() {
    state_.running = false;
    refreshPower();
    state_.error = L(networkFailure);
}

// A network that never comes up would keep the start, and `busy`, waiting
// for good: past the limit it fails like a listener that failed.
void HostModel::listenerTimedOut(const std::shared_ptr<StartWait>& wait) {
    if (!wait->pending) {
        return;
    }
    if (listener_ && listener_->wait == wait) {
        failBeforeReady();
        resumeWait(wait,
                   std::make_exception_ptr(ListenerFailed("the session listener did not become ready")));
    } else {
        resumeWait(wait, std::make_exception_ptr(ListenerCancelled()));
    }
}

void HostModel::resumeWait(const std::shared_ptr<StartWait>& wait, std::exception_ptr error) {
    if (!wait || !wait->pending) {
        return;
    }
    wait->pending = false;
    if (wait->timeout) {
        wait->timeout->cancel();
    }
    auto resume = std::move(wait->resume);
    resume(error);
}

void HostModel::listenerConnection(const std::weak_ptr<Listening>& weakListening,
                                   std::shared_ptr<PeerConnection> connection) {
    if (!isCurrent(weakListening.lock()) || !state_.running || state_.busy) {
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

void HostModel::stopListener(Completion done) {
    state_.running = false;
    refreshPower();
    if (!listener_) {
        engine_->post(std::move(done));
        return;
    }
    auto listening = std::exchange(listener_, nullptr);
    // Nothing listens from here on: stop announcing it at once.
    listening->advertisement.reset();
    listening->onCancelled = std::move(done);
    closing_.push_back(listening);
    listening->listener->cancel();
}

void HostModel::refreshPower() {
    if (!power_.apply(state_.powerPolicy, state_.running, state_.streaming)) {
        state_.error = L("Could not keep your Mac awake. Try again.");
    }
    state_.isPreventingSleep = power_.active();
    sessions_->updatePower(HostPowerStatus{state_.powerPolicy, power_.active()}, wakeTargets_);
}

// ---- input

void HostModel::remoteInput(const RemoteInput& input) {
    input_.handle(input);
}

void HostModel::releaseHeldInput() {
    input_.releaseAll();
}

// ---- the microphone

// The registry switches a running microphone off when the device goes, and
// tells the phones either way in a new welcome.
void HostModel::refreshMicrophoneReadiness() {
    microphoneAvailability_->poll([weak = weak_from_this()](bool available) {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        auto scope = model->enter();
        if (available != model->state_.microphoneReady) {
            model->state_.microphoneReady = available;
            model->sessions_->updateMicrophoneReady(available);
        }
    });
}

// A missing package says so too: on Linux the application may simply have
// been built without it, and a button that does nothing helps nobody.
void HostModel::installMicrophone() {
    auto scope = enter();
    const char* const failure = "Could not open the microphone installer. Try again.";
    const auto package = services_.installer ? services_.installer->package() : std::nullopt;
    if (!package) {
        state_.error = L(failure);
        return;
    }
    std::filesystem::path copy;
    try {
        copy = InstallerPackageSnapshot::create(*package, services_.installer->temporaryDirectory());
    } catch (const std::exception&) {
        state_.error = L(failure);
        return;
    }
    const bool opened =
        services_.installer->open(copy, [weak = weak_from_this(), engine = engine_, failure](bool succeeded) {
            if (succeeded) {
                return;
            }
            engine->post([weak, failure] {
                if (auto model = weak.lock()) {
                    auto scope = model->enter();
                    model->state_.error = L(failure);
                }
            });
        });
    if (!opened) {
        state_.error = L(failure);
    }
}

} // namespace halvorine
