// The host controller's session listener over fakes: its keys and
// announcement, which connections it lets through, what a failure does, the
// wake targets it hands phones and the keep-awake inhibitor it ties to them.
#include "halvorine/core/base/unicode.hpp"
#include "host_rig.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::credential;
using testing::HostRig;

const std::string connectedOne = "Connected: 1 · Control: 1 · View only: 0";

TEST(SessionListener, AnnouncesTheRegistryUnderTheComputersNameOnceReady) {
    struct Case {
        const char* name;
        std::optional<std::string> computerName;
        std::string announced;
    };
    const Case cases[] = {
        {.name = "a name", .computerName = "Studio", .announced = "Studio"},
        {.name = "no name", .computerName = std::nullopt, .announced = "My Computer"},
        {.name = "an empty name", .computerName = "", .announced = "My Computer"},
        {.name = "a long name keeps its first 80 characters",
         .computerName = testing::accented(100),
         .announced = testing::accented(80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.pair({});
        rig.fakes.identity->name = c.computerName;
        rig.create();
        EXPECT_EQ(rig.model->name(), c.announced);
        rig.model->start([] {});
        rig.context.runPending();
        EXPECT_EQ(rig.fakes.sessionListeners->requestedPorts, std::vector<std::uint16_t>{0});
        EXPECT_TRUE(rig.fakes.advertiser->live().empty()) << "nothing listens yet";
        rig.listener().becomeReady();
        rig.context.runPending();
        const auto live = rig.fakes.advertiser->live();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0].name, "HV-8f3c2b1a-0d4e-4f5a-9b6c-7d8e9f0a1b2c");
        EXPECT_EQ(live[0].type, "_halvorine._tcp");
        EXPECT_EQ(live[0].port, rig.listener().port());
        EXPECT_EQ(live[0].txt, (std::vector<std::pair<std::string, std::string>>{{"name", c.announced},
                                                                                 {"version", "6"}}));
    }
}

TEST(SessionListener, HoldsOneKeyPerPairedDeviceOrAFreshThrowAwayKey) {
    HostRig paired;
    paired.pair({credential(3), credential(1), credential(2)});
    paired.create();
    paired.startListening();
    std::vector<std::string> identities;
    for (const auto& key : paired.listener().keys()) {
        identities.push_back(key.identity);
    }
    EXPECT_EQ(identities, (std::vector<std::string>{credential(3).identity(), credential(1).identity(),
                                                    credential(2).identity()}));

    HostRig unpaired;
    unpaired.create();
    unpaired.startListening();
    ASSERT_TRUE(unpaired.stop());
    unpaired.startListening();
    const auto& listeners = unpaired.fakes.sessionListeners->listeners;
    ASSERT_EQ(listeners.size(), 2u);
    for (const auto& listener : listeners) {
        ASSERT_EQ(listener->keys().size(), 1u);
        EXPECT_EQ(listener->keys()[0].identity, "unregistered");
        EXPECT_EQ(listener->keys()[0].secret.size(), 32u);
    }
    EXPECT_NE(listeners[0]->keys()[0].secret, listeners[1]->keys()[0].secret);
}

TEST(SessionListener, RefusesConnectionsUnlessCurrentReadyAndIdle) {
    struct Case {
        const char* name;
        // Brings the host to the moment of the connection; returns the
        // listener it arrives on.
        std::function<testing::FakeSessionListener&(HostRig&)> setUp;
    };
    const Case cases[] = {
        {.name = "before the listener is ready",
         .setUp = [](HostRig& rig) -> testing::FakeSessionListener& {
             rig.model->start([] {});
             rig.context.runPending();
             return rig.listener();
         }},
        {.name = "after a stop",
         .setUp = [](HostRig& rig) -> testing::FakeSessionListener& {
             rig.startListening();
             rig.stop();
             return rig.listener();
         }},
        {.name = "on a listener that was replaced",
         .setUp = [](HostRig& rig) -> testing::FakeSessionListener& {
             rig.startListening();
             rig.stop();
             rig.startListening();
             return *rig.fakes.sessionListeners->listeners.front();
         }},
        {.name = "while stopping",
         .setUp = [](HostRig& rig) -> testing::FakeSessionListener& {
             rig.startListening();
             auto& listener = rig.listener();
             // The connection is handed over as stop() begins.
             listener.connect();
             rig.model->stop([] {});
             return listener;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.pair({credential(1)});
        rig.create();
        auto& listener = c.setUp(rig);
        auto& phone = rig.connect(credential(1), &listener);
        EXPECT_TRUE(listener.connections().back()->cancelled());
        EXPECT_FALSE(listener.connections().back()->started()) << "it never reached the sessions";
        EXPECT_FALSE(phone.admitted());
        EXPECT_FALSE(rig.state().streaming);
    }
}

TEST(SessionListener, AFailureAfterReadyClosesTheDoorButKeepsTheSessions) {
    struct Case {
        const char* name;
        bool phone;
        std::string status;
    };
    const Case cases[] = {
        {.name = "no phone", .phone = false, .status = "Not Ready"},
        {.name = "a phone connected", .phone = true, .status = connectedOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.pair({credential(1)});
        rig.fakes.settings->values["hostPowerPolicy"] = "whileAvailable";
        rig.create();
        rig.startListening();
        if (c.phone) {
            ASSERT_TRUE(rig.connect(credential(1)).admitted());
        }
        rig.listener().fail();
        rig.context.runPending();
        EXPECT_EQ(testing::summary(rig.state()),
                  c.status + (c.phone ? " | streaming" : "") +
                      " | error: Check your network connection, then try again.");
        EXPECT_TRUE(rig.listener().cancelled());
        EXPECT_TRUE(rig.fakes.advertiser->live().empty());
        EXPECT_EQ(rig.fakes.sleepInhibitor->state->held, 0) << "nothing listens";
        if (c.phone) {
            EXPECT_FALSE(rig.phones.back()->closed());
        }

        // Starting again opens a new listener beside the sessions.
        rig.startListening();
        EXPECT_EQ(rig.fakes.sessionListeners->listeners.size(), 2u);
        EXPECT_EQ(rig.state().status, c.phone ? connectedOne : "Ready to Connect");
        EXPECT_FALSE(rig.state().error);
    }
}

InterfaceAddress link(std::string name, std::uint8_t n) {
    return {.interface = std::move(name),
            .up = true,
            .physical = true,
            .wakeOnLan = true,
            .family = InterfaceAddress::Family::link,
            .hardware = Bytes{0x3c, 0x22, 0xfb, 0x0a, 0xbb, n}};
}

InterfaceAddress ipv4(std::string name, std::uint8_t n) {
    return {.interface = std::move(name),
            .up = true,
            .physical = true,
            .family = InterfaceAddress::Family::ipv4,
            .ipv4 = "192.168.1." + std::to_string(10 + n)};
}

TEST(SessionListener, APhoneGetsTheFirstEightWakeTargets) {
    HostRig rig;
    rig.pair({credential(1)});
    std::vector<InterfaceAddress> interfaces;
    for (std::uint8_t n = 0; n < 12; ++n) {
        const std::string name = n < 10 ? "eth0" + std::to_string(n) : "eth" + std::to_string(n);
        interfaces.push_back(link(name, n));
        interfaces.push_back(ipv4(name, n));
    }
    rig.fakes.networkInterfaces->entries = interfaces;
    rig.create();
    rig.startListening();
    const auto all = rig.model->sessions().wakeTargets();
    ASSERT_EQ(all.size(), 12u);

    auto& phone = rig.connect(credential(1));
    ASSERT_TRUE(phone.admitted());
    const std::vector<WakeTarget> firstEight(all.begin(), all.begin() + 8);
    EXPECT_EQ(phone.welcome().wakeTargets, firstEight);
    EXPECT_EQ(rig.model->sessions().wakeTargets(), firstEight);
}

TEST(SessionListener, KeepsTheComputerAwakeAsThePolicySays) {
    struct Case {
        const char* name;
        KeepAwakePolicy policy;
        bool whileListening;
        bool withPhone;
    };
    const Case cases[] = {
        {.name = "while available",
         .policy = KeepAwakePolicy::whileAvailable,
         .whileListening = true,
         .withPhone = true},
        {.name = "while connected",
         .policy = KeepAwakePolicy::whileConnected,
         .whileListening = false,
         .withPhone = true},
        {.name = "off", .policy = KeepAwakePolicy::off, .whileListening = false, .withPhone = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.pair({credential(1)});
        rig.fakes.settings->values["hostPowerPolicy"] = std::string(rawValue(c.policy));
        rig.create();
        const auto& held = rig.fakes.sleepInhibitor->state->held;
        EXPECT_EQ(held, 0) << "not before listening";

        rig.startListening();
        EXPECT_EQ(held, c.whileListening ? 1 : 0);
        EXPECT_EQ(rig.state().isPreventingSleep, c.whileListening);

        auto& phone = rig.connect(credential(1));
        ASSERT_TRUE(phone.admitted());
        EXPECT_EQ(held, c.withPhone ? 1 : 0);
        EXPECT_EQ(rig.state().isPreventingSleep, c.withPhone);
        EXPECT_EQ(phone.welcome().power, (HostPowerStatus{c.policy, c.withPhone}));

        phone.peer->cancel();
        rig.context.runPending();
        EXPECT_EQ(held, c.whileListening ? 1 : 0);

        ASSERT_TRUE(rig.stop());
        EXPECT_EQ(held, 0);
        EXPECT_FALSE(rig.state().isPreventingSleep);
        EXPECT_FALSE(rig.state().error);
    }
}

TEST(SessionListener, ThePolicyChangesFromTheWindowOrTheControllingPhone) {
    HostRig rig;
    rig.pair({credential(1)});
    rig.create();
    rig.startListening();
    auto& phone = rig.connect(credential(1));
    ASSERT_TRUE(phone.admitted());
    EXPECT_EQ(rig.fakes.sleepInhibitor->state->held, 1);

    rig.model->setPowerPolicy(KeepAwakePolicy::off);
    rig.context.runPending();
    EXPECT_EQ(rig.fakes.sleepInhibitor->state->held, 0);
    EXPECT_EQ(rig.state().powerPolicy, KeepAwakePolicy::off);
    EXPECT_EQ(phone.welcome().power, (HostPowerStatus{KeepAwakePolicy::off, false}));

    phone.peer->send(Wire::Kind::power, KeepAwakePolicy::whileAvailable);
    rig.context.runPending();
    EXPECT_EQ(rig.state().powerPolicy, KeepAwakePolicy::whileAvailable);
    EXPECT_EQ(rig.fakes.sleepInhibitor->state->held, 1);
    EXPECT_EQ(phone.welcome().power, (HostPowerStatus{KeepAwakePolicy::whileAvailable, true}));
    EXPECT_EQ(rig.writesOf("hostPowerPolicy"),
              (std::vector<SettingsStore::Value>{std::string("off"), std::string("whileAvailable")}));
}

// A system with no inhibitor at all is told from one that refused: trying
// again cannot help there, so the text says what is missing.
TEST(SessionListener, SaysSoWhenTheComputerCannotBeKeptAwake) {
    struct Case {
        const char* name;
        bool missing;
        const char* error;
    };
    const Case cases[] = {
        {.name = "refused", .missing = false, .error = "Could not keep this computer awake. Try again."},
        {.name = "no inhibitor at all",
         .missing = true,
         .error =
             "Could not keep your computer awake: this system has no service that keeps it awake (neither "
             "systemd-logind nor a desktop power manager). Turn off automatic suspend in your power "
             "settings instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.pair({credential(1)});
        rig.fakes.sleepInhibitor->state->refuse = true;
        rig.fakes.sleepInhibitor->state->missing = c.missing;
        rig.create();
        rig.startListening();
        EXPECT_FALSE(rig.state().error) << "nothing to hold without a phone";

        auto& phone = rig.connect(credential(1));
        ASSERT_TRUE(phone.admitted());
        EXPECT_EQ(rig.state().error, c.error);
        EXPECT_FALSE(rig.state().isPreventingSleep);
        EXPECT_EQ(phone.welcome().power, (HostPowerStatus{KeepAwakePolicy::whileConnected, false}));

        // The next refresh tries again.
        rig.fakes.sleepInhibitor->state->refuse = false;
        rig.fakes.sleepInhibitor->state->missing = false;
        rig.model->clearError();
        rig.model->setPowerPolicy(KeepAwakePolicy::whileConnected);
        EXPECT_TRUE(rig.state().isPreventingSleep);
        EXPECT_FALSE(rig.state().error);
    }
}

} // namespace
} // namespace halvorine
