// The host's half of pairing a phone: an invitation on a listener of its own,
// one connection at a time, the phone's request, the user's approval where
// the phone cannot prove it was paired before, and the new credential.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/engine/host_model.hpp"
#include "model/host_model_scope.hpp"
#include "model/registry_errors.hpp"

#include <utility>

namespace halvorine {
namespace {

const char* const prepareFailure = "Could not prepare a pairing QR code. Try again.";

} // namespace

// The pairing listener of one attempt, with what the invitation is made of
// once it is ready. Its handlers hold it weakly; closePairing() keeps it
// until it reports cancelled, so a quitting host can wait for that.
struct HostModel::PairListening {
    PairListening(Uuid session, std::string secret, HostRegistration registration)
        : session(session), secret(std::move(secret)), registration(std::move(registration)) {}

    Uuid session;
    std::string secret;
    // The registry as it was when the attempt opened: the invitation names
    // its identifier.
    HostRegistration registration;
    std::shared_ptr<SessionListener> listener;
    std::unique_ptr<ServiceAdvertiser::Advertisement> advertisement;
    // Taken out of the attempt and cancelled: only its cancelled report
    // still counts.
    bool closing = false;
};

void HostModel::openPairing() {
    auto scope = enter();
    if (!state_.running || state_.busy || !state_.registration) {
        return;
    }
    closePairing();
    state_.pairingMessage = L("Preparing QR code…");
    const Uuid session = Uuid::random();
    activePairID_ = session;
    issuedCredential_ = false;
    receivedRegistrationRequest_ = false;

    auto listening = std::make_shared<PairListening>(session, Pairing::generateCode(), *state_.registration);
    try {
        listening->listener = services_.pairingListeners->listen(
            {{"Halvorine-pair-" + session.lowerText(), listening->secret}}, 0);
    } catch (const std::exception&) {
        closePairing();
        state_.error = L(prepareFailure);
        return;
    }
    pairListener_ = listening;

    // Each report becomes a task of its own, which finds out first whether
    // its attempt is still the open one.
    const std::weak_ptr<HostModel> weak = weak_from_this();
    const std::weak_ptr<PairListening> weakListening = listening;
    SessionListener::Handlers handlers;
    handlers.onState = [weak, engine = engine_, weakListening](SessionListener::State state,
                                                               const std::string&) {
        engine->post([weak, weakListening, state] {
            auto model = weak.lock();
            auto listening = weakListening.lock();
            if (model && listening) {
                auto scope = model->enter();
                model->pairListenerState(listening, state);
            }
        });
    };
    handlers.onConnection = [weak, engine = engine_, session](std::shared_ptr<PeerConnection> connection) {
        engine->post([weak, session, connection = std::move(connection)]() mutable {
            auto model = weak.lock();
            if (!model) {
                connection->cancel();
                return;
            }
            auto scope = model->enter();
            model->acceptPairing(std::move(connection), session);
        });
    };
    listening->listener->start(std::move(handlers));
}

void HostModel::pairListenerState(const std::shared_ptr<PairListening>& listening,
                                  SessionListener::State state) {
    if (listening->closing) {
        if (state == SessionListener::State::cancelled) {
            listening->closing = false;
            std::erase(closingPairListeners_, listening);
            pairingConnectionsChanged();
        }
        return;
    }
    if (listening != pairListener_ || activePairID_ != listening->session) {
        return;
    }
    switch (state) {
    case SessionListener::State::ready:
        // The lifetime runs from here: a listener that never gets ready
        // shows "Preparing" for as long as it takes, and no invitation
        // expires before a phone could have reached it.
        if (!state_.invite) {
            state_.invite =
                PairingInvite(listening->registration.id(), name(), address(), listening->listener->port(),
                              listening->session, listening->secret,
                              services_.wallClock->now() + static_cast<Date>(invitationLifetime.count()));
            state_.pairingMessage = L("Scan this QR code on your iPhone.");
            listening->advertisement = services_.advertiser->advertise({
                .name = VemoService::name(listening->session),
                .type = std::string(VemoService::pairingType),
                .port = listening->listener->port(),
                .txt = {},
            });
        }
        break;
    case SessionListener::State::failed:
        closePairing();
        state_.error = L(prepareFailure);
        break;
    case SessionListener::State::cancelled:
        break;
    }
}

// One connection at a time, and only while the invitation is valid: a
// connection before the invitation is out, beside the one taken, or after
// the expiry is closed without a word.
void HostModel::acceptPairing(std::shared_ptr<PeerConnection> connection, const Uuid& session) {
    if (activePairID_ != session || !state_.invite ||
        !(state_.invite->expiresAt > services_.wallClock->now()) || pairPeer_) {
        connection->cancel();
        return;
    }
    auto peer = Peer::create(std::move(connection), Peer::Role::pairHost, engine_);
    pairPeer_ = peer;
    const std::weak_ptr<HostModel> weak = weak_from_this();
    const std::weak_ptr<Peer> weakPeer = peer;
    peer->onFrame = [weak, weakPeer, session](Wire::Kind kind, ByteView payload) {
        auto model = weak.lock();
        auto peer = weakPeer.lock();
        if (model && peer) {
            auto scope = model->enter();
            model->pairingFrame(peer, session, kind, payload);
        }
    };
    peer->onClose = [weak, weakPeer](const std::string&) {
        auto model = weak.lock();
        auto peer = weakPeer.lock();
        if (model && peer) {
            auto scope = model->enter();
            model->pairingClosed(peer);
        }
    };
    peer->start();
}

void HostModel::pairingFrame(const std::shared_ptr<Peer>& peer, const Uuid& session, Wire::Kind kind,
                             ByteView payload) {
    if (peer != pairPeer_ || activePairID_ != session) {
        return;
    }
    switch (kind) {
    case Wire::Kind::pairRequest: {
        if (receivedRegistrationRequest_) {
            peer->cancel();
            return;
        }
        auto request = json::tryDecode<RegistrationRequest>(payload);
        if (!request || !request->isValid()) {
            peer->cancel();
            return;
        }
        receivedRegistrationRequest_ = true;
        // A task of its own: its guards see whatever happened in between.
        engine_->post([weak = weak_from_this(), request = std::move(*request), peer, session] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->finishRegistration(request, peer, session, std::nullopt);
            }
        });
        return;
    }
    case Wire::Kind::pairAck:
        if (!issuedCredential_) {
            peer->cancel();
            return;
        }
        closePairing();
        state_.pairingMessage = L("Paired. Connect from your iPhone.");
        return;
    default:
        peer->cancel();
        return;
    }
}

// A phone that leaves before asking leaves the invitation open for the
// next one; once it has asked, its leaving ends the attempt.
void HostModel::pairingClosed(const std::shared_ptr<Peer>& peer) {
    if (peer != pairPeer_) {
        return;
    }
    releasePairPeer(std::exchange(pairPeer_, nullptr));
    if (receivedRegistrationRequest_) {
        closePairing();
    }
}

void HostModel::finishRegistration(const RegistrationRequest& request, const std::shared_ptr<Peer>& peer,
                                   const Uuid& session, std::optional<RegistrationApproval> approval) {
    const Date now = services_.wallClock->now();
    if (state_.busy || !state_.registration || activePairID_ != session || peer != pairPeer_ ||
        !state_.invite || !(state_.invite->expiresAt > now)) {
        peer->cancel();
        return;
    }
    state_.busy = true;
    // Nothing is changed until the decision is made and the store took the
    // new registry.
    auto fail = [this](const std::exception& error) {
        state_.error = registry_errors::text(error);
        closePairing();
        state_.busy = false;
    };
    try {
        if (!approval) {
            const auto authorization = state_.registration->authorization(request, *state_.invite, now);
            if (authorization.approval()) {
                pendingRegistrationRequest_ = request;
                state_.registrationApproval = authorization.approval();
                state_.pairingMessage = L("Approve pairing again on your Mac.");
                state_.busy = false;
                return;
            }
        } else if (!approval->permits(request, *state_.registration, *state_.invite, now)) {
            throw RegistrationError(RegistrationError::Code::invalidRecord);
        }
    } catch (const std::exception& error) {
        fail(error);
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
    try {
        HostRegistration updated = *state_.registration;
        updated.registerDevice(credential);
        VemoKeychain::save(*services_.secrets, updated, VemoKeychain::hostAccount);
        state_.registration = std::move(updated);
    } catch (const std::exception& error) {
        fail(error);
        return;
    }
    // The sessions of a phone paired anew end here: its old key is gone.
    sessions_->updateRegistration(*state_.registration);

    // The session listener holds its keys from its creation: the new one
    // only counts once it has been made again.
    stopListener([weak = weak_from_this(), credential, peer, session] {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        auto scope = model->enter();
        model->startTransport([weak, credential, peer, session](std::exception_ptr error) {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->sendRegistration(credential, peer, session, error);
            }
        });
    });
}

void HostModel::sendRegistration(const DeviceCredential& credential, const std::shared_ptr<Peer>& peer,
                                 const Uuid& session, std::exception_ptr restartError) {
    if (restartError) {
        // A quitting host has nobody left to tell.
        if (!shuttingDown_) {
            state_.error = registry_errors::restartText(restartError);
        }
        closePairing();
        state_.busy = false;
        return;
    }
    // Closed or replaced while the listener restarted: the registry stays
    // stored, and the phone, gone or not, gets nothing.
    if (activePairID_ != session || peer != pairPeer_ || !state_.registration) {
        state_.busy = false;
        return;
    }
    issuedCredential_ = true;
    // Only what the phone needs to find this computer again; the other
    // routes and the wake targets reach it with every session.
    peer->send(Wire::Kind::pairResponse,
               RegisteredMac(state_.registration->id(), name(), address(), credential));
    state_.pairingMessage = L("Saving pairing information on your iPhone…");
    state_.busy = false;
}

void HostModel::resolveRegistrationApproval(const Uuid& approvalID, bool allow) {
    auto scope = enter();
    if (!state_.registrationApproval || state_.registrationApproval->id != approvalID) {
        return;
    }
    if (allow && pendingRegistrationRequest_ && pairPeer_ && activePairID_ && state_.registration &&
        state_.invite &&
        state_.registrationApproval->permits(*pendingRegistrationRequest_, *state_.registration,
                                             *state_.invite, services_.wallClock->now())) {
        auto approval = *std::exchange(state_.registrationApproval, std::nullopt);
        auto request = *std::exchange(pendingRegistrationRequest_, std::nullopt);
        engine_->post([weak = weak_from_this(), request = std::move(request), peer = pairPeer_,
                       session = *activePairID_, approval = std::move(approval)] {
            if (auto model = weak.lock()) {
                auto scope = model->enter();
                model->finishRegistration(request, peer, session, approval);
            }
        });
        return;
    }
    closePairing();
    state_.pairingMessage = L("Pairing was canceled. Open a new QR code to try again.");
}

void HostModel::closePairing() {
    auto scope = enter();
    state_.registrationApproval.reset();
    pendingRegistrationRequest_.reset();
    receivedRegistrationRequest_ = false;
    issuedCredential_ = false;
    activePairID_.reset();
    state_.invite.reset();
    if (auto listening = std::exchange(pairListener_, nullptr)) {
        // Nothing listens from here on: stop announcing it at once.
        listening->advertisement.reset();
        listening->closing = true;
        closingPairListeners_.push_back(listening);
        listening->listener->cancel();
    }
    // Out of the attempt first, so its close finds nothing to end.
    if (auto peer = std::exchange(pairPeer_, nullptr)) {
        releasePairPeer(std::move(peer));
    }
}

void HostModel::releasePairPeer(std::shared_ptr<Peer> peer) {
    ++closingPairPeers_;
    peer->cancel([weak = weak_from_this()] {
        if (auto model = weak.lock()) {
            auto scope = model->enter();
            --model->closingPairPeers_;
            model->pairingConnectionsChanged();
        }
    });
}

void HostModel::whenPairingClosed(Completion done) {
    if (closingPairListeners_.empty() && closingPairPeers_ == 0) {
        engine_->post(std::move(done));
        return;
    }
    pairingClosedWaits_.push_back(std::move(done));
}

void HostModel::pairingConnectionsChanged() {
    if (!closingPairListeners_.empty() || closingPairPeers_ > 0) {
        return;
    }
    for (auto& done : std::exchange(pairingClosedWaits_, {})) {
        done();
    }
}

} // namespace halvorine
