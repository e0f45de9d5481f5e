#include "phone_pairing.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/peer.hpp"

#include <utility>

namespace halvorine::phone {

std::shared_ptr<PhonePairing> PhonePairing::create(std::shared_ptr<PeerConnection> connection,
                                                   std::shared_ptr<Executor> events,
                                                   RegistrationRequest request, Uuid hostID,
                                                   Executor::Clock::time_point deadline) {
    auto pairing =
        std::make_shared<PhonePairing>(Private{}, std::move(events), std::move(request), hostID, deadline);
    pairing->connection_ = std::move(connection);
    return pairing;
}

PhonePairing::PhonePairing(Private, std::shared_ptr<Executor> events, RegistrationRequest request,
                           Uuid hostID, Executor::Clock::time_point deadline)
    : events_(std::move(events)), request_(std::move(request)), hostID_(hostID), deadline_(deadline) {}

PhonePairing::~PhonePairing() {
    if (peer_) {
        peer_->onReady = nullptr;
        peer_->onFrame = nullptr;
        peer_->onClose = nullptr;
        peer_->cancel();
    }
}

void PhonePairing::start() {
    const std::weak_ptr<PhonePairing> weak = weak_from_this();
    peer_ = Peer::create(std::move(connection_), Peer::Role::pairClient, events_);
    peer_->onReady = [weak] {
        auto self = weak.lock();
        if (!self || self->finishing_) {
            return;
        }
        self->ready_ = true;
        self->peer_->send(Wire::Kind::pairRequest, self->request_);
    };
    peer_->onFrame = [weak](Wire::Kind kind, const SharedBytes& payload) {
        if (auto self = weak.lock()) {
            self->received(kind, payload);
        }
    };
    peer_->onClose = [weak](const std::string& reason) {
        auto self = weak.lock();
        if (!self || self->finishing_) {
            return;
        }
        // The host registers the phone before it sends the record, and
        // closes once the acknowledgement is in, which may be before the
        // phone has heard that its write went out: a kept record is a
        // pairing, however the connection ends.
        if (self->kept_) {
            self->finish({.kind = PairingEnd::Kind::paired, .reason = {}});
            return;
        }
        self->finish({.kind = self->ready_ ? PairingEnd::Kind::refused : PairingEnd::Kind::unreachable,
                      .reason = reason});
    };
    deadlineTimer_ = events_->postAt(deadline_, [weak] {
        if (auto self = weak.lock()) {
            self->finish(
                {.kind = PairingEnd::Kind::expired, .reason = "no record before the invitation ended"});
        }
    });
    peer_->start();
}

void PhonePairing::cancel() {
    finish({.kind = PairingEnd::Kind::refused, .reason = "cancelled"});
}

void PhonePairing::received(Wire::Kind kind, const SharedBytes& payload) {
    // The host sends one record; anything else, or a second one, is no
    // business of the phone's.
    if (finishing_ || recorded_ || kind != Wire::Kind::pairResponse) {
        return;
    }
    record(payload);
}

void PhonePairing::record(const SharedBytes& payload) {
    std::optional<RegisteredMac> mac;
    try {
        mac = json::as<RegisteredMac>(json::parse(payload));
    } catch (const json::Error&) {
    }
    if (!mac || !mac->isValid() || mac->id() != hostID_ || mac->credential().id() != request_.deviceID) {
        finish(
            {.kind = PairingEnd::Kind::invalid, .reason = "the host's record is not valid for this phone"});
        return;
    }
    recorded_ = true;
    if (!onRecord || !onRecord(*mac)) {
        finish({.kind = PairingEnd::Kind::notStored, .reason = "the record could not be kept"});
        return;
    }
    kept_ = true;
    // The acknowledgement's content is never read: it says its piece by
    // arriving. Its completion comes from the peer's queue once written.
    peer_->sendEmpty(Wire::Kind::pairAck, [weak = weak_from_this(), events = events_] {
        events->post([weak] {
            if (auto self = weak.lock()) {
                self->finish({.kind = PairingEnd::Kind::paired, .reason = {}});
            }
        });
    });
}

void PhonePairing::finish(PairingEnd end) {
    if (finishing_) {
        return;
    }
    finishing_ = true;
    end_ = std::move(end);
    if (deadlineTimer_) {
        deadlineTimer_->cancel();
    }
    auto ended = [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->onEnd) {
            self->onEnd(self->end_);
        }
    };
    if (peer_) {
        peer_->cancel(std::move(ended));
    } else {
        events_->post(std::move(ended));
    }
}

} // namespace halvorine::phone
