#pragma once

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/device_credential.hpp"
#include "halvorine/core/pairing/pairing_invite.hpp"
#include "halvorine/core/pairing/registered_mac.hpp"
#include "halvorine/core/pairing/registration_request.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorine::testing {

// A phone pairing from an invitation, built only from the library's pieces:
// a pairing client keyed with the invitation's one key, which sends its
// registration request once the hellos are through, keeps the host's record
// and acknowledges it. Touched only on the events executor it was made with.
class TestPairingPhone {
  public:
    // Any payload will do for an acknowledgement: the host does not read it.
    struct Acknowledgement {
        static Acknowledgement fromJson(const json::Value&) { return {}; }
        json::Value toJson() const { return json::Value::object(); }
    };

    struct Options {
        // Sent once the connection is ready; none sends nothing.
        std::optional<RegistrationRequest> request;
        // Answers the host's record with an acknowledgement.
        bool acknowledge = true;
    };

    // The key a phone offers the pairing listener: the invitation's only.
    static TlsParameters parameters(const PairingInvite& invite) {
        return Pairing::parameters({{invite.identity(), invite.secret}});
    }

    // The request of a phone that pairs again, signed with the credential
    // it holds from before.
    static RegistrationRequest renewal(const DeviceCredential& previous, const PairingInvite& invite,
                                       std::string name) {
        RegistrationRequest request(previous.id(), std::move(name));
        request.renewalProof = SessionAuthentication(previous, invite.sessionID.upperText(),
                                                     SessionAuthentication::renewalPurpose)
                                   .proof;
        return request;
    }

    TestPairingPhone(std::shared_ptr<PeerConnection> connection, std::shared_ptr<Executor> events,
                     Options options)
        : options_(std::move(options)) {
        peer = Peer::create(std::move(connection), Peer::Role::pairClient, std::move(events));
        peer->onReady = [this] {
            ready = true;
            if (options_.request) {
                peer->send(Wire::Kind::pairRequest, *options_.request);
            }
        };
        peer->onFrame = [this](Wire::Kind kind, const SharedBytes& payload) { received(kind, payload); };
        peer->onClose = [this](const std::string& reason) { closes.push_back(reason); };
        peer->start();
    }
    ~TestPairingPhone() {
        peer->onReady = nullptr;
        peer->onFrame = nullptr;
        peer->onClose = nullptr;
        peer->cancel();
    }
    TestPairingPhone(const TestPairingPhone&) = delete;
    TestPairingPhone& operator=(const TestPairingPhone&) = delete;

    bool closed() const { return !closes.empty(); }

    std::shared_ptr<Peer> peer;
    bool ready = false;
    // The host's record, and its JSON to see which keys were written.
    std::optional<RegisteredMac> record;
    std::optional<json::Value> recordJson;
    // Every other message, in order.
    std::vector<std::pair<Wire::Kind, Bytes>> frames;
    std::vector<std::string> closes;

  private:
    void received(Wire::Kind kind, const SharedBytes& payload) {
        if (kind != Wire::Kind::pairResponse) {
            frames.emplace_back(kind, Bytes(payload.begin(), payload.end()));
            return;
        }
        recordJson = json::parse(payload);
        record = json::decode<RegisteredMac>(payload);
        if (options_.acknowledge) {
            peer->send(Wire::Kind::pairAck, Acknowledgement{});
        }
    }

    Options options_;
};

} // namespace halvorine::testing
