// Pairing with the headless host as a person does it, inside the private test
// services: the link on the host's terminal and nowhere else, a phone built
// from the Core's pieces pairing over TLS, the registry in the Secret
// Service, sessions on the listener made again with the new keys, and the
// approval, renaming and unpairing typed on standard input. Nothing here
// prints a link, a secret or a key: checks on them compare without showing.
#include "halvorine/core/base/date.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/pairing/vemo_service.hpp"
#include "halvorine/core/testing/loopback_rig.hpp"
#include "halvorine/core/testing/test_pairing_phone.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "host_process.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;
using testing::TestPairingPhone;
using testing::TestPhone;

class PairingProcessTest : public ::testing::Test, protected testing::LoopbackEngine {
  protected:
    std::vector<std::unique_ptr<TestPairingPhone>> pairingPhones;
    std::vector<std::unique_ptr<TestPhone>> phones;
    // Every link, secret and key of the run, which no output may hold.
    std::vector<std::string> secrets;

    void TearDown() override {
        for (auto& phone : pairingPhones) {
            phone->peer->cancel();
        }
        for (auto& phone : phones) {
            phone->peer->cancel();
        }
        runUntil([&] {
            return std::all_of(pairingPhones.begin(), pairingPhones.end(),
                               [](auto& p) { return p->closed(); }) &&
                   std::all_of(phones.begin(), phones.end(), [](auto& p) { return p->closed(); });
        });
        pairingPhones.clear();
        phones.clear();
        engine.poll();
    }

    // The host's output as far as read, for failure messages: should it
    // hold a secret after all, the message does not repeat it.
    std::string redacted(const HostProcess& host) const {
        std::string text = host.seen();
        for (const std::string& secret : secrets) {
            for (std::size_t at; (at = text.find(secret)) != std::string::npos;) {
                text.replace(at, secret.size(), "<secret>");
            }
        }
        for (std::size_t at; (at = text.find(PairingInvite::prefix)) != std::string::npos;) {
            text.replace(at, PairingInvite::prefix.size(), "<link>");
        }
        return text;
    }

    void keepSecret(const std::string& secret) {
        secrets.push_back(secret);
        secrets.push_back(testing::hex(Pairing::preSharedKey(secret)));
    }

    // The next line of the host's output (or of its terminal) that starts
    // with `prefix`. The phones' events run meanwhile: they are handled on
    // this thread.
    std::optional<std::string> awaitLine(HostProcess& host, const std::string& prefix,
                                         bool terminal = false) {
        std::optional<std::string> line;
        runUntil([&] {
            line =
                terminal ? host.terminalLineStartingWith(prefix, 20ms) : host.lineStartingWith(prefix, 20ms);
            return line.has_value();
        });
        return line;
    }

    // The next invitation the host shows on its terminal.
    std::optional<PairingInvite> invitation(HostProcess& host) {
        const auto link = awaitLine(host, std::string(PairingInvite::prefix), true);
        if (!link) {
            ADD_FAILURE() << "no pairing link on the terminal";
            return std::nullopt;
        }
        secrets.push_back(*link);
        try {
            PairingInvite invite = PairingInvite::decode(*link, date::now());
            keepSecret(invite.secret);
            return invite;
        } catch (const RegistrationError& error) {
            ADD_FAILURE() << "the link does not read: " << error.what();
            return std::nullopt;
        }
    }

    // The port of the session listener the host announces next.
    std::uint16_t sessionPort(HostProcess& host) {
        const auto line = awaitLine(host, "listening: ");
        if (!line) {
            ADD_FAILURE() << "no listener announced\n" << redacted(host);
            return 0;
        }
        return static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(' ') + 1)));
    }

    TestPairingPhone& pair(const PairingInvite& invite, RegistrationRequest request) {
        auto connection = AsioConnection::connect(network.context(), TestPairingPhone::parameters(invite),
                                                  "127.0.0.1", invite.port);
        pairingPhones.push_back(std::make_unique<TestPairingPhone>(
            std::move(connection), engineExecutor,
            TestPairingPhone::Options{.request = std::move(request), .acknowledge = true}));
        return *pairingPhones.back();
    }

    TestPhone& session(const DeviceCredential& credential, std::uint16_t port) {
        auto connection =
            AsioConnection::connect(network.context(), TestPhone::parameters(credential), "127.0.0.1", port);
        phones.push_back(std::make_unique<TestPhone>(std::move(connection), engineExecutor, credential));
        return *phones.back();
    }
};

std::vector<std::string> names(const std::optional<HostRegistration>& registration) {
    std::vector<std::string> out;
    if (registration) {
        for (const DeviceCredential& device : registration->devices()) {
            out.push_back(device.name() + (registration->controllerID() == device.id() ? " (control)" : ""));
        }
    }
    return out;
}

TEST_F(PairingProcessTest, PairsAndManagesPhonesFromTheTerminalAndStandardInput) {
    if (!std::getenv("HALVORINE_IN_NETNS")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    SecretServiceStore store;
    const DeviceCredential earlier(Uuid::random(), "Earlier Phone", Pairing::generateCode(), 0);
    keepSecret(earlier.secret());
    VemoKeychain::save(store, HostRegistration(Uuid::random(), {earlier}), VemoKeychain::hostAccount);
    const auto load = [&store] {
        return VemoKeychain::load<HostRegistration>(store, VemoKeychain::hostAccount);
    };

    HostProcess host({"--port", "0", "--pair"}, {.commands = true, .terminal = true});
    const std::uint16_t firstPort = sessionPort(host);
    ASSERT_NE(firstPort, 0);
    {
        SCOPED_TRACE("no core file can carry the keys away");
        std::ifstream limits("/proc/" + std::to_string(host.pid()) + "/limits");
        std::stringstream text;
        text << limits.rdbuf();
        EXPECT_NE(text.str().find("Max core file size        0"), std::string::npos) << text.str();
    }

    const auto invite = invitation(host);
    ASSERT_TRUE(invite);
    ASSERT_TRUE(awaitLine(host, "pairing: Scan this QR code on your iPhone.")) << redacted(host);
    {
        SCOPED_TRACE("the invitation is found by DNS-SD while it is open");
        const std::string name = VemoService::name(invite->sessionID);
        bool found = false;
        for (int attempt = 0; attempt < 20 && !found; ++attempt) {
            const auto out = testing::shell("timeout 10 avahi-browse -rpt _hv-pair._tcp");
            found = out.text.find("=;") != std::string::npos && out.text.find(name) != std::string::npos;
        }
        EXPECT_TRUE(found);
    }

    // A new phone pairs; the registry is stored before the phone hears of
    // it, and its key opens the restarted session listener.
    const Uuid newID = Uuid::random();
    auto& newPhone = pair(*invite, RegistrationRequest(newID, "New Phone"));
    ASSERT_TRUE(runUntil([&] { return newPhone.record && newPhone.closed(); })) << redacted(host);
    const DeviceCredential issued = newPhone.record->credential();
    keepSecret(issued.secret());
    EXPECT_EQ(issued.id(), newID);
    EXPECT_EQ(issued.name(), "New Phone");
    const std::uint16_t secondPort = sessionPort(host);
    ASSERT_TRUE(awaitLine(host, "pairing: Paired. Connect from your iPhone.")) << redacted(host);
    EXPECT_EQ(names(load()), (std::vector<std::string>{"Earlier Phone (control)", "New Phone"}));
    EXPECT_TRUE(load()->devices()[1] == issued) << "the phone holds what the Secret Service holds";
    auto& newSession = session(issued, secondPort);
    ASSERT_TRUE(runUntil([&] { return newSession.admitted() || newSession.closed(); })) << redacted(host);
    ASSERT_TRUE(newSession.admitted());
    EXPECT_EQ(newSession.welcome().role, SessionRole::observer);

    // The earlier phone pairs again without its proof: the host asks, and
    // the person allows on standard input. It keeps its name, place and
    // first pairing date, and only its key changes.
    host.command("pair");
    const auto again = invitation(host);
    ASSERT_TRUE(again);
    EXPECT_NE(again->sessionID, invite->sessionID);
    auto& returning = pair(*again, RegistrationRequest(earlier.id(), "Renamed On The Phone"));
    ASSERT_TRUE(awaitLine(host, "approval: \"Earlier Phone\" asks to pair again")) << redacted(host);
    EXPECT_FALSE(returning.record);
    host.command("allow");
    ASSERT_TRUE(runUntil([&] { return returning.record && returning.closed(); })) << redacted(host);
    const DeviceCredential rekeyed = returning.record->credential();
    keepSecret(rekeyed.secret());
    EXPECT_EQ(rekeyed.name(), "Earlier Phone");
    EXPECT_FALSE(rekeyed.secret() == earlier.secret());
    const std::uint16_t thirdPort = sessionPort(host);
    ASSERT_TRUE(awaitLine(host, "pairing: Paired. Connect from your iPhone.")) << redacted(host);
    const auto repaired = load();
    EXPECT_EQ(names(repaired), (std::vector<std::string>{"Earlier Phone (control)", "New Phone"}));
    EXPECT_EQ(repaired->devices()[0].createdAt(), 0);
    EXPECT_TRUE(repaired->devices()[0].secret() == rekeyed.secret());
    auto& stale = session(earlier, thirdPort);
    ASSERT_TRUE(runUntil([&] { return stale.closed(); }));
    EXPECT_FALSE(stale.ready) << "the earlier key no longer completes a handshake";

    // Unpairing the control device: the remaining phone's session is
    // welcomed again as the control device, and the unpaired key is
    // refused by the listener made without it.
    host.command("revoke 1");
    const std::uint16_t fourthPort = sessionPort(host);
    ASSERT_TRUE(runUntil([&] { return newSession.welcome().role == SessionRole::controller; }))
        << redacted(host);
    EXPECT_FALSE(newSession.closed());
    EXPECT_EQ(names(load()), std::vector<std::string>{"New Phone (control)"});
    auto& unpaired = session(rekeyed, fourthPort);
    ASSERT_TRUE(runUntil([&] { return unpaired.closed(); }));
    EXPECT_FALSE(unpaired.ready);

    host.command("rename 1   Kitchen Phone  ");
    ASSERT_TRUE(awaitLine(host, "  1. Kitchen Phone (control)")) << redacted(host);
    EXPECT_EQ(names(load()), std::vector<std::string>{"Kitchen Phone (control)"});

    const int status = host.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << redacted(host);
    host.drain();
    EXPECT_EQ(host.seen().find(PairingInvite::prefix), std::string::npos) << "a link in the host's output";
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        EXPECT_EQ(host.seen().find(secrets[i]), std::string::npos)
            << "secret " << i << " in the host's output";
    }
}

} // namespace
} // namespace halvorine
