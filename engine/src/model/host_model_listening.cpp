// The host controller's session listener: opened with the paired phones'
// keys and announced, closed, replaced after a change of keys, the
// connections it lets through, and the keep-awake state that follows it.
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/net/session_keys.hpp"
#include "halvorine/core/pairing/registration_error.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/power/wake_address_provider.hpp"
#include "model/failure_texts.hpp"
#include "model/host_model_scope.hpp"

#include <utility>

namespace halvorine {
namespace {

const char* const networkFailure = "Check your network connection, then try again.";

// A listener that failed or never got ready, as opposed to one closed or
// replaced meanwhile or one that could not be made at all.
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

std::optional<std::uint16_t> HostModel::sessionPort() const {
    return listening_->port();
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
        state_.error = L(keepAwakeFailureText(power_.inhibitorMissing()));
    }
    // Called wherever listening begins or ends: while phones may come, the
    // sound of the next capture run is kept ready.
    captures_->keepAudioReady(state_.running);
    state_.isPreventingSleep = power_.active();
    sessions_->updatePower(HostPowerStatus{state_.powerPolicy, power_.active()}, wakeTargets_);
}

} // namespace halvorine
