// One pairing attempt over fakes: the invitation once its listener is
// ready, which phones it takes, what it reports of each, and that an older
// attempt's leftovers do nothing.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/test_pairing_phone.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "halvorine/engine/pairing/pairing_attempt.hpp"
#include "halvorine/engine/testing/fake_service_advertiser.hpp"
#include "halvorine/engine/testing/fake_session_listener.hpp"
#include "halvorine/engine/testing/fake_wall_clock.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using testing::TestPairingPhone;

struct Rig {
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<Executor> network = context.makeExecutor();
    std::shared_ptr<testing::FakeSessionListenerFactory> listeners =
        std::make_shared<testing::FakeSessionListenerFactory>(engine, network);
    std::shared_ptr<testing::FakeServiceAdvertiser> advertiser =
        std::make_shared<testing::FakeServiceAdvertiser>();
    std::shared_ptr<testing::FakeWallClock> clock = std::make_shared<testing::FakeWallClock>();
    std::shared_ptr<PairingAttempt> attempt = PairingAttempt::create(listeners, advertiser, clock, engine);
    const Uuid hostID = Uuid::random();
    std::vector<std::string> events;
    std::optional<PairingAttempt::Asker> asker;
    std::vector<std::unique_ptr<TestPairingPhone>> phones;
    // The host's end of each phone's connection.
    std::vector<std::shared_ptr<FakeConnection>> hostSides;

    Rig() {
        attempt->onInvitation = [this](const PairingInvite&) { events.push_back("invitation"); };
        attempt->onRequest = [this](const PairingAttempt::Asker& a, const RegistrationRequest& r) {
            asker = a;
            events.push_back("request " + r.name);
        };
        attempt->onAcknowledged = [this] { events.push_back("acknowledged"); };
        attempt->onFailed = [this] { events.push_back("failed"); };
        attempt->onAskerLeft = [this] { events.push_back("asker left"); };
    }
    ~Rig() {
        phones.clear();
        context.runPending();
    }

    void openReady() {
        ASSERT_TRUE(attempt->open(hostID, "Studio", "studio.local"));
        context.runPending();
        listeners->last().becomeReady();
        context.runPending();
    }
    TestPairingPhone& phone(std::optional<RegistrationRequest> request) {
        auto host = listeners->last().connect();
        hostSides.push_back(host);
        auto phoneSide = std::make_shared<FakeConnection>(network);
        FakeConnection::link(host, phoneSide);
        phones.push_back(std::make_unique<TestPairingPhone>(
            phoneSide, engine,
            TestPairingPhone::Options{.request = std::move(request), .acknowledge = true}));
        context.runPending();
        return *phones.back();
    }
};

// Two requests in one write, as a hostile phone would send them: both are
// read before the first is decided.
Bytes twoRequests(const RegistrationRequest& request) {
    Bytes bytes = Wire::encode(Wire::Kind::pairRequest, json::encode(request));
    const Bytes second = bytes;
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

TEST(PairingAttempt, TheInvitationComesOnceTheListenerIsReadyAndNamesTheHost) {
    Rig rig;
    ASSERT_TRUE(rig.attempt->open(rig.hostID, "Studio", "studio.local"));
    rig.context.runPending();
    EXPECT_FALSE(rig.attempt->invite());
    EXPECT_TRUE(rig.advertiser->live().empty());
    rig.listeners->last().becomeReady();
    rig.context.runPending();
    ASSERT_TRUE(rig.attempt->invite());
    const PairingInvite& invite = *rig.attempt->invite();
    EXPECT_EQ(invite.hostID, rig.hostID);
    EXPECT_EQ(invite.port, rig.listeners->last().port());
    EXPECT_EQ(invite.expiresAt, rig.clock->date + 120);
    EXPECT_EQ(rig.listeners->last().keys()[0].identity, invite.identity());
    ASSERT_EQ(rig.advertiser->live().size(), 1u);
    EXPECT_EQ(rig.advertiser->live()[0].port, invite.port);
    EXPECT_EQ(rig.events, std::vector<std::string>{"invitation"});

    rig.attempt->close();
    EXPECT_FALSE(rig.attempt->isOpen());
    EXPECT_TRUE(rig.advertiser->live().empty()) << "withdrawn at once";
    bool closed = false;
    rig.attempt->whenClosed([&] { closed = true; });
    rig.context.runPending();
    EXPECT_TRUE(closed);
}

TEST(PairingAttempt, WhatItTakesAndWhatItReports) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> act;
        std::vector<std::string> events;
    };
    const RegistrationRequest request(Uuid::random(), "Jisoo's iPhone");
    const Case cases[] = {
        {"a listener that fails", [](Rig& r) { r.listeners->last().fail(); }, {"invitation", "failed"}},
        {"a phone that asks", [&](Rig& r) { r.phone(request); }, {"invitation", "request Jisoo's iPhone"}},
        {"a phone that asks and leaves",
         [&](Rig& r) {
             r.phone(request);
             r.phones.clear();
             r.context.runPending();
         },
         {"invitation", "request Jisoo's iPhone", "asker left"}},
        {"a phone that leaves without asking",
         [](Rig& r) {
             r.phone(std::nullopt);
             r.phones.clear();
             r.context.runPending();
         },
         {"invitation"}},
        {"a phone after the expiry is turned away",
         [&](Rig& r) {
             r.clock->date += 120;
             r.phone(request);
         },
         {"invitation"}},
        {"two requests in one write end the conversation before either is granted",
         [&](Rig& r) {
             auto& phone = r.phone(std::nullopt);
             r.hostSides.back()->deliver(twoRequests(request));
             r.context.runPending();
             EXPECT_FALSE(r.asker) << "no request reached the owner";
             EXPECT_TRUE(phone.closed());
         },
         {"invitation", "asker left"}},
        {"a connection that never completes its handshake gives way to a phone",
         [&](Rig& r) {
             auto silent = r.listeners->last().connect();
             r.context.runPending();
             r.phone(request);
             EXPECT_TRUE(silent->cancelled());
         },
         {"invitation", "request Jisoo's iPhone"}},
        {"a second phone beside the first is turned away",
         [&](Rig& r) {
             r.phone(std::nullopt);
             r.phone(request);
         },
         {"invitation"}},
        {"the record sent and acknowledged",
         [&](Rig& r) {
             r.phone(request);
             r.attempt->respond(*r.asker, RegisteredMac(r.hostID, "Studio", "studio.local",
                                                        DeviceCredential(request.deviceID, "n", "s", 1)));
             r.context.runPending();
         },
         {"invitation", "request Jisoo's iPhone", "acknowledged"}},
        {"a request of an attempt replaced meanwhile is no longer current",
         [&](Rig& r) {
             r.phone(request);
             r.openReady();
             EXPECT_FALSE(r.attempt->isCurrent(*r.asker));
             r.attempt->respond(*r.asker, RegisteredMac(r.hostID, "Studio", "studio.local",
                                                        DeviceCredential(request.deviceID, "n", "s", 1)));
             r.context.runPending();
             EXPECT_FALSE(r.phones.front()->record);
         },
         {"invitation", "request Jisoo's iPhone", "invitation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.openReady();
        c.act(rig);
        rig.context.runPending();
        EXPECT_EQ(rig.events, c.events);
    }
}

TEST(PairingAttempt, ARequestWaitingForApprovalStaysOnlyWhileItsPhoneDoes) {
    Rig rig;
    rig.openReady();
    rig.phone(RegistrationRequest(Uuid::random(), "Phone"));
    ASSERT_TRUE(rig.asker);
    rig.attempt->awaitApproval(*rig.asker, RegistrationRequest(Uuid::random(), "Phone"));
    EXPECT_TRUE(rig.attempt->awaitingApproval());
    rig.phones.clear();
    rig.context.runPending();
    EXPECT_FALSE(rig.attempt->awaitingApproval());
}

} // namespace
} // namespace halvorine
