// One pairing attempt at a time: its listener and invitation, its one phone,
// and what is left of earlier attempts until it has closed.
#include "halvorine/engine/pairing/pairing_attempt.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"

namespace halvorine {

// The listener of one attempt, with what the invitation is made of once it
// is ready. Its handlers hold it weakly; close() keeps it until it reports
// cancelled, so a quitting host can wait for that.
struct PairingAttempt::Listening {
    Uuid session;
    std::string secret;
    Uuid hostID;
    std::string name;
    std::string address;
    std::shared_ptr<SessionListener> listener;
    std::unique_ptr<ServiceAdvertiser::Advertisement> advertisement;
    // Taken out of the attempt and cancelled: only its cancelled report
    // still counts.
    bool closing = false;
};

std::shared_ptr<PairingAttempt> PairingAttempt::create(std::shared_ptr<SessionListenerFactory> listeners,
                                                       std::shared_ptr<ServiceAdvertiser> advertiser,
                                                       std::shared_ptr<WallClock> clock,
                                                       std::shared_ptr<Executor> engine) {
    return std::make_shared<PairingAttempt>(Private{}, std::move(listeners), std::move(advertiser),
                                            std::move(clock), std::move(engine));
}

PairingAttempt::PairingAttempt(Private, std::shared_ptr<SessionListenerFactory> listeners,
                               std::shared_ptr<ServiceAdvertiser> advertiser,
                               std::shared_ptr<WallClock> clock, std::shared_ptr<Executor> engine)
    : listeners_(std::move(listeners)), advertiser_(std::move(advertiser)), clock_(std::move(clock)),
      engine_(std::move(engine)) {}

bool PairingAttempt::open(const Uuid& hostID, std::string name, std::string address) {
    close();
    const Uuid session = Uuid::random();
    auto listening = std::make_shared<Listening>();
    listening->session = session;
    listening->secret = Pairing::generateCode();
    listening->hostID = hostID;
    listening->name = std::move(name);
    listening->address = std::move(address);
    try {
        listening->listener =
            listeners_->listen({{"Halvorine-pair-" + session.lowerText(), listening->secret}}, 0);
    } catch (const std::exception&) {
        return false;
    }
    session_ = session;
    listening_ = listening;

    // Each report becomes a task of its own, which finds out first whether
    // its attempt is still the open one.
    const std::weak_ptr<PairingAttempt> weak = weak_from_this();
    const std::weak_ptr<Listening> weakListening = listening;
    SessionListener::Handlers handlers;
    handlers.onState = [weak, engine = engine_, weakListening](SessionListener::State state,
                                                               const std::string&) {
        engine->post([weak, weakListening, state] {
            auto self = weak.lock();
            auto listening = weakListening.lock();
            if (self && listening) {
                self->listenerState(listening, state);
            }
        });
    };
    handlers.onConnection = [weak, engine = engine_, session](std::shared_ptr<PeerConnection> connection) {
        engine->post([weak, session, connection = std::move(connection)]() mutable {
            if (auto self = weak.lock()) {
                self->accept(std::move(connection), session);
            } else {
                connection->cancel();
            }
        });
    };
    listening->listener->start(std::move(handlers));
    return true;
}

void PairingAttempt::listenerState(const std::shared_ptr<Listening>& listening,
                                   SessionListener::State state) {
    if (listening->closing) {
        if (state == SessionListener::State::cancelled) {
            listening->closing = false;
            std::erase(closingListeners_, listening);
            closedOne();
        }
        return;
    }
    if (listening != listening_ || session_ != listening->session) {
        return;
    }
    switch (state) {
    case SessionListener::State::ready:
        // The lifetime runs from here: a listener that never gets ready
        // keeps the attempt preparing for as long as it takes, and no
        // invitation expires before a phone could have reached it.
        if (!invite_) {
            invite_ = PairingInvite(listening->hostID, listening->name, listening->address,
                                    listening->listener->port(), listening->session, listening->secret,
                                    clock_->now() + static_cast<Date>(invitationLifetime.count()));
            listening->advertisement = advertiser_->advertise({
                .name = VemoService::name(listening->session),
                .type = std::string(VemoService::pairingType),
                .port = listening->listener->port(),
                .txt = {},
            });
            if (onInvitation) {
                onInvitation(*invite_);
            }
        }
        break;
    case SessionListener::State::failed:
        if (onFailed) {
            onFailed();
        }
        break;
    case SessionListener::State::cancelled:
        break;
    }
}

// One phone at a time, and only while the invitation is valid: a connection
// before the invitation is out or after the expiry is closed without a word,
// and so is one beside a phone that has completed its handshake. One that
// has not gives way to the newcomer: otherwise a stranger who re-opens a
// silent connection whenever it is dropped would keep every phone out.
void PairingAttempt::accept(std::shared_ptr<PeerConnection> connection, const Uuid& session) {
    if (session_ != session || !invite_ || !(invite_->expiresAt > clock_->now()) || (peer_ && peerReady_)) {
        connection->cancel();
        return;
    }
    if (auto squatter = std::exchange(peer_, nullptr)) {
        release(std::move(squatter));
    }
    auto peer = Peer::create(std::move(connection), Peer::Role::pairHost, engine_);
    peer_ = peer;
    peerReady_ = false;
    ++peerSerial_;
    const std::weak_ptr<PairingAttempt> weak = weak_from_this();
    const std::weak_ptr<Peer> weakPeer = peer;
    peer->onReady = [weak, weakPeer] {
        auto self = weak.lock();
        if (self && self->peer_ && self->peer_ == weakPeer.lock()) {
            self->peerReady_ = true;
        }
    };
    peer->onFrame = [weak, weakPeer](Wire::Kind kind, ByteView payload) {
        auto self = weak.lock();
        auto peer = weakPeer.lock();
        if (self && peer) {
            self->frame(peer, kind, payload);
        }
    };
    peer->onClose = [weak, weakPeer](const std::string&) {
        auto self = weak.lock();
        auto peer = weakPeer.lock();
        if (self && peer) {
            self->peerClosed(peer);
        }
    };
    peer->start();
}

void PairingAttempt::frame(const std::shared_ptr<Peer>& peer, Wire::Kind kind, ByteView payload) {
    if (peer != peer_) {
        return;
    }
    switch (kind) {
    case Wire::Kind::pairRequest: {
        if (requested_) {
            // One request per connection: whatever the first asked for is
            // not granted to a phone that breaks the conversation, and the
            // decision still to come finds it gone.
            release(std::exchange(peer_, nullptr));
            if (onAskerLeft) {
                onAskerLeft();
            }
            return;
        }
        auto request = json::tryDecode<RegistrationRequest>(payload);
        if (!request || !request->isValid()) {
            peer->cancel();
            return;
        }
        requested_ = true;
        // A task of its own: the owner's guards see whatever happened in
        // between.
        engine_->post(
            [weak = weak_from_this(), asker = Asker{*session_, peerSerial_}, request = std::move(*request)] {
                // Gone meanwhile, or broke the conversation: nothing to decide.
                if (auto self = weak.lock(); self && self->isCurrent(asker) && self->onRequest) {
                    self->onRequest(asker, request);
                }
            });
        return;
    }
    case Wire::Kind::pairAck:
        if (!responded_) {
            peer->cancel();
            return;
        }
        if (onAcknowledged) {
            onAcknowledged();
        }
        return;
    default:
        peer->cancel();
        return;
    }
}

// A phone that leaves before asking leaves the invitation open for the
// next one; once it has asked, its leaving ends the attempt.
void PairingAttempt::peerClosed(const std::shared_ptr<Peer>& peer) {
    if (peer != peer_) {
        return;
    }
    release(std::exchange(peer_, nullptr));
    if (requested_ && onAskerLeft) {
        onAskerLeft();
    }
}

bool PairingAttempt::isCurrent(const Asker& asker) const {
    return peer_ && session_ == asker.attempt && peerSerial_ == asker.connection;
}

void PairingAttempt::respond(const Asker& asker, const RegisteredMac& record) {
    if (!isCurrent(asker)) {
        return;
    }
    responded_ = true;
    peer_->send(Wire::Kind::pairResponse, record);
}

void PairingAttempt::refuse(const Asker& asker) {
    if (isCurrent(asker)) {
        peer_->cancel();
    }
}

void PairingAttempt::awaitApproval(const Asker& asker, RegistrationRequest request) {
    awaitingApproval_.emplace(asker, std::move(request));
}

std::optional<std::pair<PairingAttempt::Asker, RegistrationRequest>>
PairingAttempt::awaitingApproval() const {
    if (!awaitingApproval_ || !isCurrent(awaitingApproval_->first)) {
        return std::nullopt;
    }
    return awaitingApproval_;
}

void PairingAttempt::close() {
    awaitingApproval_.reset();
    requested_ = false;
    responded_ = false;
    session_.reset();
    invite_.reset();
    if (auto listening = std::exchange(listening_, nullptr)) {
        // Nothing listens from here on: stop announcing it at once.
        listening->advertisement.reset();
        listening->closing = true;
        closingListeners_.push_back(listening);
        listening->listener->cancel();
    }
    // Out of the attempt first, so its close finds nothing to end.
    if (auto peer = std::exchange(peer_, nullptr)) {
        release(std::move(peer));
    }
}

void PairingAttempt::release(std::shared_ptr<Peer> peer) {
    ++closingPeers_;
    peer->cancel([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            --self->closingPeers_;
            self->closedOne();
        }
    });
}

void PairingAttempt::whenClosed(Completion done) {
    if (closingListeners_.empty() && closingPeers_ == 0) {
        engine_->post(std::move(done));
        return;
    }
    closedWaits_.push_back(std::move(done));
}

void PairingAttempt::closedOne() {
    if (!closingListeners_.empty() || closingPeers_ > 0) {
        return;
    }
    for (auto& done : std::exchange(closedWaits_, {})) {
        done();
    }
}

} // namespace halvorine
