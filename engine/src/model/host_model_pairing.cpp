// What the controller decides in pairing a phone: the invitation shown, the
// user's approval where the phone cannot prove it was paired before, the new
// credential stored, and the session listener opened again with its key
// before the phone is told.
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/engine/host_model.hpp"
#include "model/host_model_scope.hpp"
#include "model/registry_errors.hpp"

#include <utility>

namespace halvorine {
namespace {

const char* const prepareFailure = "Could not prepare a pairing QR code. Try again.";

} // namespace

void HostModel::installPairingEvents() {
    pairing_->onInvitation = bound([](HostModel& m, const PairingInvite& invite) {
        m.state_.invite = invite;
        m.state_.pairingMessage = L("Scan this QR code on your iPhone.");
    });
    pairing_->onFailed = bound([](HostModel& m) {
        m.closePairing();
        m.state_.error = L(prepareFailure);
    });
    pairing_->onRequest =
        bound([](HostModel& m, const PairingAttempt::Asker& asker, const RegistrationRequest& request) {
            m.pairingRequested(asker, request, std::nullopt);
        });
    pairing_->onAcknowledged = bound([](HostModel& m) {
        m.closePairing();
        m.state_.pairingMessage = L("Paired. Connect from your iPhone.");
    });
    pairing_->onAskerLeft = bound([](HostModel& m) { m.closePairing(); });
}

void HostModel::openPairing() {
    auto scope = enter();
    if (!state_.running || state_.busy || !state_.registration) {
        return;
    }
    closePairing();
    state_.pairingMessage = L("Preparing QR code…");
    if (!pairing_->open(state_.registration->id(), name(), address())) {
        closePairing();
        state_.error = L(prepareFailure);
    }
}

void HostModel::closePairing() {
    auto scope = enter();
    state_.registrationApproval.reset();
    state_.invite.reset();
    // A step of the attempt ("Scan this QR code…", "Approve pairing again…")
    // is no longer true once it is closed; the ways an attempt ends with a
    // result (paired, cancelled, expired) say so after closing it.
    state_.pairingMessage.clear();
    pairing_->close();
}

void HostModel::pairingRequested(const PairingAttempt::Asker& asker, const RegistrationRequest& request,
                                 std::optional<RegistrationApproval> approval) {
    const Date now = services_.wallClock->now();
    if (state_.busy || !state_.registration || !pairing_->isCurrent(asker) || !state_.invite ||
        !(state_.invite->expiresAt > now)) {
        pairing_->refuse(asker);
        return;
    }
    // Nothing is changed until the decision is made and the keyring took
    // the new registry.
    try {
        if (!approval) {
            const auto authorization = state_.registration->authorization(request, *state_.invite, now);
            if (authorization.approval()) {
                pairing_->awaitApproval(asker, request);
                state_.registrationApproval = authorization.approval();
                state_.pairingMessage = L("Approve pairing again on this computer.");
                return;
            }
        } else if (!approval->permits(request, *state_.registration, *state_.invite, now)) {
            throw RegistrationError(RegistrationError::Code::invalidRecord);
        }
    } catch (const std::exception& error) {
        state_.error = registry_errors::text(error);
        closePairing();
        return;
    }

    // A phone paired before keeps the name it has here, whatever it asks for.
    std::string deviceName = request.name;
    for (const DeviceCredential& device : state_.registration->devices()) {
        if (device.id() == request.deviceID) {
            deviceName = device.name();
        }
    }
    const DeviceCredential credential(request.deviceID, deviceName, Pairing::generateCode(), now);
    // Nothing overlaps from here until the phone has its record, or the
    // attempt failed; the keyring may take its time meanwhile.
    state_.busy = true;
    registry_->registerDevice(credential,
                              bound([asker, credential](HostModel& m, const RegistryKeeper::Answer& answer) {
                                  if (!m.registryChanged(answer)) {
                                      m.closePairing();
                                      m.state_.busy = false;
                                      return;
                                  }
                                  m.registerPhone(asker, credential);
                              }));
}

// The sessions of a phone paired anew have ended by now: its old key is
// gone.
void HostModel::registerPhone(const PairingAttempt::Asker& asker, const DeviceCredential& credential) {
    auto respond = [asker, credential](HostModel& m, std::exception_ptr restartError) {
        m.state_.busy = false;
        if (restartError) {
            // A quitting host has nobody left to tell.
            if (!m.shuttingDown_) {
                m.state_.error = registry_errors::restartText(restartError);
            }
            m.closePairing();
            return;
        }
        // Closed or replaced while the listener reopened: the registry stays
        // stored, and the phone, gone or not, gets nothing.
        if (!m.pairing_->isCurrent(asker) || !m.state_.registration) {
            return;
        }
        // Only what the phone needs to find this computer again; the other
        // routes and the wake targets reach it with every session.
        m.pairing_->respond(asker,
                            RegisteredMac(m.state_.registration->id(), m.name(), m.address(), credential));
        m.state_.pairingMessage = L("Saving pairing information on your iPhone…");
    };
    // The session listener holds its keys from its creation: the new one
    // only counts once it has been made again.
    closeListening(bound([respond](HostModel& m) { m.openListening(m.bound(respond)); }));
}

void HostModel::resolveRegistrationApproval(const Uuid& approvalID, bool allow) {
    auto scope = enter();
    if (!state_.registrationApproval || state_.registrationApproval->id != approvalID) {
        return;
    }
    const auto awaiting = pairing_->awaitingApproval();
    if (allow && awaiting && state_.registration && state_.invite &&
        state_.registrationApproval->permits(awaiting->second, *state_.registration, *state_.invite,
                                             services_.wallClock->now())) {
        auto approval = *std::exchange(state_.registrationApproval, std::nullopt);
        engine_->post(bound([awaiting = *awaiting, approval = std::move(approval)](HostModel& m) {
            m.pairingRequested(awaiting.first, awaiting.second, approval);
        }));
        return;
    }
    closePairing();
    state_.pairingMessage = L("Pairing was canceled. Open a new QR code to try again.");
}

} // namespace halvorine
