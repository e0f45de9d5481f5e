#pragma once

#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/testing/test_pairing_phone.hpp"
#include "host_rig.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::testing {

// The host rig with phones that pair: they reach the pairing listener the
// controller opened, on in-memory connections. Nothing here prints a secret:
// checks on secrets and keys compare them without showing them.
class PairingRig : public HostRig {
  public:
    std::vector<std::unique_ptr<TestPairingPhone>> pairingPhones;

    ~PairingRig() {
        pairingPhones.clear();
        context.runPending();
    }

    FakeSessionListener& pairingListener() { return fakes.pairingListeners->last(); }

    // Hosting with `devices` paired, and an invitation whose listener is
    // ready.
    const PairingInvite& openInvitation(std::vector<DeviceCredential> devices = {credential(1)}) {
        pair(std::move(devices));
        create();
        startListening();
        model->openPairing();
        context.runPending();
        pairingListener().becomeReady();
        context.runPending();
        return *state().invite;
    }

    // A phone through the newest pairing listener, run until nothing more
    // happens.
    TestPairingPhone& pairingPhone(std::optional<RegistrationRequest> request, bool acknowledge = true) {
        auto host = pairingListener().connect();
        auto phoneSide = std::make_shared<FakeConnection>(network);
        FakeConnection::link(host, phoneSide);
        pairingPhones.push_back(std::make_unique<TestPairingPhone>(
            phoneSide, engine,
            TestPairingPhone::Options{.request = std::move(request), .acknowledge = acknowledge}));
        context.runPending();
        return *pairingPhones.back();
    }

    // Whether the host closed this phone's connection before the hellos:
    // refused as it arrived.
    bool turnedAway(const TestPairingPhone& phone) {
        const auto& connections = pairingListener().connections();
        return !phone.ready && !connections.empty() && connections.back()->cancelled();
    }

    // The restarted session listener becomes ready.
    void finishRestart() {
        listener().becomeReady();
        context.runPending();
    }

    // Moves both clocks past `seconds`, so the tick sees the new date.
    void passSeconds(int seconds) {
        fakes.wallClock->date += seconds;
        context.advance(std::chrono::seconds(1));
    }

    std::optional<HostRegistration> stored() {
        return VemoKeychain::load<HostRegistration>(*fakes.secrets, VemoKeychain::hostAccount);
    }

    // The distinct pairing messages published, in order.
    std::vector<std::string> pairingMessages() const {
        std::vector<std::string> messages;
        for (const HostState& state : published) {
            if (!state.pairingMessage.empty() &&
                (messages.empty() || messages.back() != state.pairingMessage)) {
                messages.push_back(state.pairingMessage);
            }
        }
        return messages;
    }
};

// A registry as a line per device, without the secrets; the control device
// marked.
inline std::vector<std::string> devices(const std::optional<HostRegistration>& registration) {
    std::vector<std::string> lines;
    if (!registration) {
        return lines;
    }
    for (const DeviceCredential& device : registration->devices()) {
        lines.push_back(device.name() + " @" + std::to_string(static_cast<long long>(device.createdAt())) +
                        (registration->controllerID() == device.id() ? " (control)" : ""));
    }
    return lines;
}

// The identities a listener holds, in order.
inline std::vector<std::string> identities(const FakeSessionListener& listener) {
    std::vector<std::string> names;
    for (const Pairing::Key& key : listener.keys()) {
        names.push_back(key.identity);
    }
    return names;
}

// Whether the listener holds `secret` under `identity`.
inline bool holdsKey(const FakeSessionListener& listener, const std::string& identity,
                     const std::string& secret) {
    for (const Pairing::Key& key : listener.keys()) {
        if (key.identity == identity) {
            return key.secret == secret;
        }
    }
    return false;
}

} // namespace halvorine::testing
