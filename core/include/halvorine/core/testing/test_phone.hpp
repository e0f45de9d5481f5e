#pragma once

#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/device_credential.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/session/session_rejection.hpp"
#include "halvorine/core/session/session_welcome.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorine::testing {

// A phone built only from the library's phone half: a client peer keyed
// with its device's identity and secret, answering the host's challenge
// with the proof maker. Touched only on the events executor it was made
// with (the test's engine thread), like the host's registry.
class TestPhone {
  public:
    // What the phone does with the challenge.
    enum class Answer {
        proof,      // the right proof, at once
        wrongProof, // a proof over another challenge
        later,      // nothing until authenticate() is called
    };

    // The key list a phone offers: its own identity and secret only.
    static TlsParameters parameters(const DeviceCredential& credential) {
        return Pairing::parameters({{credential.identity(), credential.secret()}});
    }

    TestPhone(std::shared_ptr<PeerConnection> connection, std::shared_ptr<Executor> events,
              DeviceCredential credential, Answer answer = Answer::proof)
        : credential_(std::move(credential)), answer_(answer) {
        peer = Peer::create(std::move(connection), Peer::Role::client, std::move(events));
        peer->onReady = [this] { ready = true; };
        peer->onFrame = [this](Wire::Kind kind, const SharedBytes& payload) { received(kind, payload); };
        peer->onClose = [this](const std::string& reason) { closes.push_back(reason); };
        peer->start();
    }
    ~TestPhone() {
        peer->onReady = nullptr;
        peer->onFrame = nullptr;
        peer->onClose = nullptr;
        peer->cancel();
    }
    TestPhone(const TestPhone&) = delete;
    TestPhone& operator=(const TestPhone&) = delete;

    void authenticate() {
        peer->send(Wire::Kind::sessionAuthenticate,
                   SessionAuthentication(credential_, challenge.value_or(""),
                                         SessionAuthentication::sessionPurpose));
    }

    bool admitted() const { return !welcomes.empty(); }
    bool closed() const { return !closes.empty(); }
    const SessionWelcome& welcome() const { return welcomes.back(); }

    std::shared_ptr<Peer> peer;
    bool ready = false;
    std::optional<std::string> challenge;
    std::vector<SessionWelcome> welcomes;
    // The welcomes' raw payloads, to see which keys were written.
    std::vector<json::Value> welcomeJson;
    std::vector<SessionRejection> rejections;
    // Every other message, in order.
    std::vector<std::pair<Wire::Kind, Bytes>> frames;
    std::vector<std::string> closes;

  private:
    void received(Wire::Kind kind, const SharedBytes& payload) {
        switch (kind) {
        case Wire::Kind::sessionChallenge:
            challenge = json::decode<SessionChallenge>(payload).nonce;
            if (answer_ == Answer::proof) {
                authenticate();
            } else if (answer_ == Answer::wrongProof) {
                peer->send(Wire::Kind::sessionAuthenticate,
                           SessionAuthentication(credential_, *challenge + "0",
                                                 SessionAuthentication::sessionPurpose));
            }
            break;
        case Wire::Kind::session:
            welcomeJson.push_back(json::parse(payload));
            welcomes.push_back(json::decode<SessionWelcome>(payload));
            break;
        case Wire::Kind::sessionRejected:
            rejections.push_back(json::decode<SessionRejection>(payload));
            break;
        default:
            frames.emplace_back(kind, Bytes(payload.begin(), payload.end()));
            break;
        }
    }

    DeviceCredential credential_;
    Answer answer_;
};

} // namespace halvorine::testing
