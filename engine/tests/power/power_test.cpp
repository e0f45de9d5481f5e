#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/power/joint_sleep_inhibitor.hpp"
#include "halvorine/engine/power/power_controller.hpp"
#include "halvorine/engine/power/wake_address_provider.hpp"
#include "halvorine/engine/testing/fake_power.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace halvorine {
namespace {

using testing::FakeNetworkInterfaces;
using testing::FakeSleepInhibitor;
using Family = InterfaceAddress::Family;

TEST(PowerController, HoldsTheInhibitorExactlyWhileThePolicyWantsIt) {
    struct Step {
        KeepAwakePolicy policy;
        bool available;
        bool connected;
        bool held;
        int acquires; // in total, so far
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    using enum KeepAwakePolicy;
    const Case cases[] = {
        {.name = "while connected: the first phone takes it, the last one gives it back",
         .steps = {{whileConnected, true, false, false, 0},
                   {whileConnected, true, true, true, 1},
                   {whileConnected, true, true, true, 1},
                   {whileConnected, true, false, false, 1}}},
        {.name = "while available: held while listening, phones or not",
         .steps = {{whileAvailable, true, false, true, 1},
                   {whileAvailable, true, true, true, 1},
                   {whileAvailable, false, true, false, 1}}},
        {.name = "off releases what another policy held",
         .steps = {{whileAvailable, true, false, true, 1}, {off, true, true, false, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualContext context;
        auto inhibitor = std::make_shared<FakeSleepInhibitor>();
        PowerController power(inhibitor, context.makeExecutor());
        for (const Step& step : c.steps) {
            EXPECT_TRUE(power.apply(step.policy, step.available, step.connected));
            EXPECT_EQ(power.active(), step.held);
            EXPECT_EQ(inhibitor->state->held, step.held ? 1 : 0);
            EXPECT_EQ(inhibitor->state->acquires, step.acquires);
        }
    }
}

TEST(PowerController, ARefusedInhibitorIsReportedAndTriedAgainNextTime) {
    ManualContext context;
    auto inhibitor = std::make_shared<FakeSleepInhibitor>();
    inhibitor->state->refuse = true;
    PowerController power(inhibitor, context.makeExecutor());
    EXPECT_FALSE(power.apply(KeepAwakePolicy::whileAvailable, true, false));
    EXPECT_FALSE(power.active());
    inhibitor->state->refuse = false;
    EXPECT_TRUE(power.apply(KeepAwakePolicy::whileAvailable, true, false));
    EXPECT_TRUE(power.active());
    EXPECT_EQ(inhibitor->state->acquires, 2);
    EXPECT_EQ(inhibitor->state->lastReason, PowerController::reason);
}

TEST(PowerController, ReleasesWhatItHoldsWhenDestroyed) {
    ManualContext context;
    auto inhibitor = std::make_shared<FakeSleepInhibitor>();
    {
        PowerController power(inhibitor, context.makeExecutor());
        ASSERT_TRUE(power.apply(KeepAwakePolicy::whileAvailable, true, false));
        EXPECT_EQ(inhibitor->state->held, 1);
    }
    EXPECT_EQ(inhibitor->state->held, 0);
}

// An inhibitor that answers later: apply returns at once, and the answer is
// taken on the engine executor, where the owner is told to look again. A
// refusal is said by the next apply, once; an answer that never comes is a
// refusal after the timeout, and its hold is let go should it come late; so
// is the answer to a request that is no longer wanted.
TEST(PowerController, AnswersThatComeLaterAreTakenOnTheEngineExecutor) {
    struct Case {
        const char* name;
        // What happens to the first request: granted, refused, or no answer
        // in time (then granted late); or the policy stops wanting it first.
        enum { granted, refused, timedOut, unwanted } answer;
        bool active;
        int settled;
        // What the apply after the answer returns, and how many requests
        // the one after that has made in all.
        bool reported;
        int acquires;
    };
    const Case cases[] = {
        {.name = "granted",
         .answer = Case::granted,
         .active = true,
         .settled = 1,
         .reported = true,
         .acquires = 1},
        {.name = "refused",
         .answer = Case::refused,
         .active = false,
         .settled = 1,
         .reported = false,
         .acquires = 2},
        {.name = "no answer in time",
         .answer = Case::timedOut,
         .active = false,
         .settled = 1,
         .reported = false,
         .acquires = 2},
        {.name = "no longer wanted",
         .answer = Case::unwanted,
         .active = false,
         .settled = 0,
         .reported = true,
         .acquires = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualContext context;
        auto inhibitor = std::make_shared<FakeSleepInhibitor>();
        inhibitor->state->answerLater = true;
        PowerController power(inhibitor, context.makeExecutor());
        int settled = 0;
        power.setOnSettled([&] { ++settled; });

        EXPECT_TRUE(power.apply(KeepAwakePolicy::whileAvailable, true, false));
        EXPECT_TRUE(power.pending());
        EXPECT_FALSE(power.active());
        EXPECT_TRUE(power.apply(KeepAwakePolicy::whileAvailable, true, false)) << "a repeat asks nothing";
        EXPECT_EQ(inhibitor->state->acquires, 1);

        switch (c.answer) {
        case Case::granted:
        case Case::refused:
            inhibitor->answer(c.answer == Case::granted);
            EXPECT_EQ(settled, 0) << "answers are taken on the engine executor, not where they come from";
            context.runPending();
            break;
        case Case::timedOut:
            context.advance(PowerController::answerTimeout);
            inhibitor->answer(true);
            context.runPending();
            break;
        case Case::unwanted:
            EXPECT_TRUE(power.apply(KeepAwakePolicy::off, true, false));
            inhibitor->answer(true);
            context.runPending();
            context.advance(PowerController::answerTimeout);
            break;
        }
        EXPECT_EQ(settled, c.settled);
        EXPECT_FALSE(power.pending());
        EXPECT_EQ(power.active(), c.active);
        EXPECT_EQ(inhibitor->state->held, c.active ? 1 : 0) << "a hold nobody wants is let go";

        const KeepAwakePolicy policy =
            c.answer == Case::unwanted ? KeepAwakePolicy::off : KeepAwakePolicy::whileAvailable;
        EXPECT_EQ(power.apply(policy, true, false), c.reported);
        EXPECT_TRUE(power.apply(policy, true, false)) << "a refusal is said once";
        EXPECT_EQ(inhibitor->state->acquires, c.acquires);
    }
}

// A refusal from a system with nothing to ask for the inhibitor is told
// from one that refused or did not answer, whether it came at once or later:
// the owner says which.
TEST(PowerController, TellsNothingToAskFromARefusal) {
    struct Case {
        const char* name;
        bool missing;
        bool later;
    };
    const Case cases[] = {
        {.name = "nothing to ask, at once", .missing = true, .later = false},
        {.name = "refused at once", .missing = false, .later = false},
        {.name = "nothing to ask, later", .missing = true, .later = true},
        {.name = "refused later", .missing = false, .later = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualContext context;
        auto inhibitor = std::make_shared<FakeSleepInhibitor>();
        inhibitor->state->refuse = true;
        inhibitor->state->missing = c.missing;
        inhibitor->state->answerLater = c.later;
        PowerController power(inhibitor, context.makeExecutor());
        if (c.later) {
            EXPECT_TRUE(power.apply(KeepAwakePolicy::whileAvailable, true, false));
            inhibitor->answer(false);
            context.runPending();
        }
        EXPECT_FALSE(power.apply(KeepAwakePolicy::whileAvailable, true, false));
        EXPECT_EQ(power.inhibitorMissing(), c.missing);
    }
}

// The joint answer has nothing to ask only when no part has: a part that is
// there and refuses, or grants, makes it a refusal or a hold.
TEST(JointSleepInhibitor, HasNothingToAskOnlyWhenNoPartHas) {
    enum Part { grants, refuses, missing };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        bool held;
        bool missing;
    };
    const Case cases[] = {
        {.name = "no part", .parts = {}, .held = false, .missing = true},
        {.name = "every part missing", .parts = {missing, missing}, .held = false, .missing = true},
        {.name = "one missing, one refuses", .parts = {missing, refuses}, .held = false, .missing = false},
        {.name = "one missing, one grants", .parts = {missing, grants}, .held = true, .missing = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<SleepInhibitor>> parts;
        for (const Part part : c.parts) {
            auto fake = std::make_shared<FakeSleepInhibitor>();
            fake->state->refuse = part == refuses;
            fake->state->missing = part == missing;
            parts.push_back(fake);
        }
        JointSleepInhibitor joint(parts);
        std::optional<SleepInhibitor::Answer> answer;
        joint.acquire("why", [&](SleepInhibitor::Answer given) { answer = std::move(given); });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->hold != nullptr, c.held);
        EXPECT_EQ(answer->missing, c.missing);
    }
}

// Every part is asked at once; the one answer waits for the last of them,
// and holds what they granted (null when none did) until it is let go of.
TEST(JointSleepInhibitor, AnswersOnceEveryPartHasWithWhatTheyGranted) {
    struct Case {
        const char* name;
        std::vector<bool> grants;
        bool later;
    };
    const Case cases[] = {
        {.name = "all grant at once", .grants = {true, true}, .later = false},
        {.name = "one refuses", .grants = {false, true}, .later = false},
        {.name = "all refuse", .grants = {false, false}, .later = false},
        {.name = "they answer later, one after the other", .grants = {true, false}, .later = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<FakeSleepInhibitor>> fakes;
        std::vector<std::shared_ptr<SleepInhibitor>> parts;
        for (const bool grant : c.grants) {
            fakes.push_back(std::make_shared<FakeSleepInhibitor>());
            fakes.back()->state->refuse = !grant;
            fakes.back()->state->answerLater = c.later;
            parts.push_back(fakes.back());
        }
        JointSleepInhibitor joint(parts);
        int answers = 0;
        std::unique_ptr<SleepInhibitor::Hold> hold;
        joint.acquire("why", [&](SleepInhibitor::Answer answer) {
            ++answers;
            hold = std::move(answer.hold);
        });
        for (std::size_t i = 0; i < fakes.size(); ++i) {
            EXPECT_EQ(fakes[i]->state->acquires, 1);
            EXPECT_EQ(fakes[i]->state->lastReason, "why");
            if (c.later) {
                EXPECT_EQ(answers, 0) << "waits for every part";
                fakes[i]->answer(c.grants[i]);
            }
        }
        EXPECT_EQ(answers, 1);
        const bool anyGranted = std::find(c.grants.begin(), c.grants.end(), true) != c.grants.end();
        EXPECT_EQ(hold != nullptr, anyGranted);
        for (std::size_t i = 0; i < fakes.size(); ++i) {
            EXPECT_EQ(fakes[i]->state->held, c.grants[i] ? 1 : 0);
        }
        hold.reset();
        for (const auto& fake : fakes) {
            EXPECT_EQ(fake->state->held, 0);
        }
    }
}

InterfaceAddress link(std::string name, Bytes mac, bool up = true, bool physical = true) {
    return {.interface = std::move(name),
            .up = up,
            .physical = physical,
            .wakeOnLan = physical,
            .family = Family::link,
            .hardware = mac};
}
// A physical port of a bridge or bond, Wake-on-LAN on unless said.
InterfaceAddress port(std::string name, Bytes mac, std::string master, bool wakeOnLan = true) {
    return {.interface = std::move(name),
            .up = true,
            .physical = true,
            .wakeOnLan = wakeOnLan,
            .master = std::move(master),
            .family = Family::link,
            .hardware = mac};
}
InterfaceAddress ipv4(std::string name, std::optional<std::string> address, bool up = true,
                      bool physical = true) {
    return {.interface = std::move(name),
            .up = up,
            .physical = physical,
            .family = Family::ipv4,
            .ipv4 = address};
}
InterfaceAddress ipv6(std::string name) {
    return {.interface = std::move(name), .up = true, .physical = true, .family = Family::ipv6};
}

const Bytes macA{0x3c, 0x22, 0xfb, 0x0a, 0xbb, 0xcc};
const Bytes macB{0x3c, 0x22, 0xfb, 0x0a, 0xbb, 0xdd};

TEST(WakeAddressProvider, OrderAndValidity) {
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> entries;
        std::vector<WakeTarget> expected;
    };
    const Case cases[] = {
        {.name = "two interfaces, sorted by name",
         .entries = {link("wlan0", macB), ipv4("wlan0", "10.0.0.5"), link("eth0", macA),
                     ipv4("eth0", "192.168.1.20")},
         .expected = {{"192.168.1.20", "3c:22:fb:0a:bb:cc"}, {"10.0.0.5", "3c:22:fb:0a:bb:dd"}}},
        {.name = "an interface that is down gives nothing",
         .entries = {link("eth0", macA), ipv4("eth0", "192.168.1.20"), link("wlan0", macB, false),
                     ipv4("wlan0", "10.0.0.5", false)},
         .expected = {{"192.168.1.20", "3c:22:fb:0a:bb:cc"}}},
        {.name = "IPv6 only, a public address, a missing hardware address",
         .entries = {link("eth0", macA), ipv6("eth0"), link("eth1", macB), ipv4("eth1", "8.8.8.8"),
                     ipv4("eth2", "192.168.7.7")},
         .expected = {}},
        {.name = "Wake-on-LAN off, or unreadable, gives nothing",
         .entries = {port("eth0", macA, "", false), ipv4("eth0", "192.168.1.20"),
                     port("eth1", macB, "", true), ipv4("eth1", "192.168.1.21")},
         .expected = {{"192.168.1.21", "3c:22:fb:0a:bb:dd"}}},
        {.name = "a bridge's or bond's address reaches its ports that wake",
         .entries = {port("enp3s0", macA, "br0"), link("br0", macB, true, false),
                     ipv4("br0", "192.168.1.2", true, false), port("enp4s0", macB, "bond0"),
                     port("enp5s0", Bytes{0x3c, 0x22, 0xfb, 0x0a, 0xbb, 0xee}, "bond0", false),
                     ipv4("bond0", "10.0.0.9", true, false)},
         .expected = {{"192.168.1.2", "3c:22:fb:0a:bb:cc"}, {"10.0.0.9", "3c:22:fb:0a:bb:dd"}}},
        {.name = "virtual interfaces never give a target",
         .entries = {link("br0", macA, true, false), ipv4("br0", "192.168.1.2", true, false),
                     link("docker0", macB, true, false), ipv4("docker0", "172.17.0.1", true, false)},
         .expected = {}},
        {.name = "the last IPv4 address of an interface counts; one that could not be formatted is skipped",
         .entries = {link("eth0", macA), ipv4("eth0", "192.168.1.20"), ipv4("eth0", "192.168.1.21"),
                     ipv4("eth0", std::nullopt)},
         .expected = {{"192.168.1.21", "3c:22:fb:0a:bb:cc"}}},
        {.name = "a zero or multicast hardware address, a hardware address of another length",
         .entries = {link("eth0", Bytes(6, 0)), ipv4("eth0", "192.168.1.20"),
                     link("eth1", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}), ipv4("eth1", "192.168.1.21"),
                     link("ib0", Bytes(20, 0x11)), ipv4("ib0", "192.168.1.22")},
         .expected = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNetworkInterfaces interfaces;
        interfaces.entries = c.entries;
        EXPECT_EQ(WakeAddressProvider::current(interfaces), c.expected);
    }
}

TEST(WakeAddressProvider, KeepsEveryTargetAndNothingWhenEnumerationFails) {
    FakeNetworkInterfaces interfaces;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "eth" + std::to_string(i);
        interfaces.entries->push_back(
            link(name, {0x3c, 0x22, 0xfb, 0x0a, 0xbb, static_cast<std::uint8_t>(i)}));
        interfaces.entries->push_back(ipv4(name, "192.168.1." + std::to_string(10 + i)));
    }
    const auto targets = WakeAddressProvider::current(interfaces);
    ASSERT_EQ(targets.size(), 12u);
    // Text order: eth10 and eth11 come before eth2.
    EXPECT_EQ(targets[2].address, "192.168.1.20");
    interfaces.entries = std::nullopt;
    EXPECT_TRUE(WakeAddressProvider::current(interfaces).empty());
}

} // namespace
} // namespace halvorine
