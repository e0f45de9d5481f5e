#include "halvorine/ui/host/host_setup_rules.hpp"

#include <gtest/gtest.h>

using namespace halvorine::ui;

namespace {

using S = HostSetupStep;

HostSetupFacts facts(S step, std::initializer_list<bool HostSetupFacts::*> set) {
    HostSetupFacts f;
    f.step = step;
    for (auto member : set) {
        f.*member = true;
    }
    return f;
}

constexpr auto checking = &HostSetupFacts::checking;
constexpr auto busy = &HostSetupFacts::busy;
constexpr auto running = &HostSetupFacts::running;
constexpr auto screenAllowed = &HostSetupFacts::screenAllowed;
constexpr auto inputAllowed = &HostSetupFacts::inputAllowed;
constexpr auto screenRequested = &HostSetupFacts::screenRequested;
constexpr auto inputRequested = &HostSetupFacts::inputRequested;
constexpr auto paired = &HostSetupFacts::hasPairedDevice;
constexpr auto invite = &HostSetupFacts::inviteEncodable;
constexpr auto settingsPage = &HostSetupFacts::permissionSettingsPage;

struct TitleCase {
    HostSetupFacts facts;
    const char* title;
};

TEST(HostSetupActionTitle, Table) {
    const TitleCase cases[] = {
        // Waiting beats every step.
        {facts(S::screen, {checking, screenAllowed}), "Checking…"},
        {facts(S::connection, {busy, running, paired}), "Checking…"},
        {facts(S::preferences, {busy}), "Checking…"},
        {facts(S::screen, {screenAllowed}), "Continue"},
        {facts(S::screen, {screenAllowed, screenRequested}), "Continue"},
        {facts(S::screen, {screenRequested, inputRequested, settingsPage}), "Open System Settings"},
        {facts(S::screen, {inputRequested, inputAllowed}), "Set Up Permissions"},
        // The input step looks at accessibility only.
        {facts(S::input, {inputAllowed}), "Continue"},
        {facts(S::input, {inputRequested, screenAllowed, settingsPage}), "Open System Settings"},
        {facts(S::input, {screenRequested, screenAllowed}), "Set Up Permissions"},
        // Without a settings page to send the user to, asking again checks
        // again.
        {facts(S::screen, {screenRequested}), "Try Again"},
        {facts(S::input, {inputRequested, screenAllowed}), "Try Again"},
        {facts(S::preferences, {}), "Continue"},
        {facts(S::connection, {paired, invite}), "Try Again"},
        {facts(S::connection, {running, paired}), "Get Started"},
        {facts(S::connection, {running, invite}), "Connect Later"},
    };
    for (const TitleCase& c : cases) {
        const HostSetupFacts& f = c.facts;
        EXPECT_EQ(actionTitle(f), QString::fromUtf8(c.title))
            << "step " << int(f.step) << " checking " << f.checking << " busy " << f.busy << " screen "
            << f.screenAllowed << "/" << f.screenRequested << " input " << f.inputAllowed << "/"
            << f.inputRequested << " running " << f.running << " paired " << f.hasPairedDevice;
    }
}

struct SectionCase {
    HostSetupFacts facts;
    HostSetupConnectionSection section;
};

TEST(HostSetupConnectionSection, Table) {
    using C = HostSetupConnectionSection;
    const SectionCase cases[] = {
        // Busy or waiting beats an open invitation.
        {facts(S::connection, {busy, running, invite, paired}), C::loading},
        {facts(S::connection, {checking, invite}), C::loading},
        // An invitation beats paired devices, and shows even when the host
        // is not (yet) known to run.
        {facts(S::connection, {invite, running, paired}), C::qrCode},
        {facts(S::connection, {invite}), C::qrCode},
        // An invitation whose link cannot be made falls through.
        {facts(S::connection, {running, paired}), C::paired},
        {facts(S::connection, {running}), C::newCode},
        // Not running: the heading alone, paired or not.
        {facts(S::connection, {paired}), C::nothing},
        {facts(S::connection, {}), C::nothing},
    };
    for (const SectionCase& c : cases) {
        const HostSetupFacts& f = c.facts;
        EXPECT_EQ(connectionSection(f), c.section)
            << "busy " << f.busy << " checking " << f.checking << " invite " << f.inviteEncodable
            << " running " << f.running << " paired " << f.hasPairedDevice;
    }
}

} // namespace
