#include "fake_host_controller.hpp"
#include "halvorine/ui/host/host_setup_flow.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace halvorine::ui;

namespace {

using S = HostSetupStep;

QVariantMap state(std::initializer_list<std::pair<const char*, QVariant>> values) {
    QVariantMap map;
    for (const auto& [key, value] : values) {
        map.insert(QString::fromLatin1(key), value);
    }
    return map;
}

const QVariant noValue = QVariant::fromValue(nullptr);
const QVariantList onePhone{QVariantMap{{QStringLiteral("name"), QStringLiteral("Phone")}}};

QVariantMap invite(const char* session) {
    return {{QStringLiteral("sessionID"), QString::fromLatin1(session)}, {QStringLiteral("expiresIn"), 120}};
}

constexpr const char* wizardSession = "11111111-1111-1111-1111-111111111111";
constexpr const char* traySession = "22222222-2222-2222-2222-222222222222";

// A wizard on a fake controller whose permissions are both granted and
// whose start waits for the test.
class Flow : public testing::Test {
  public:
    void SetUp() override {
        fake.apply(state({{"screenAllowed", true}, {"inputAllowed", true}, {"devices", QVariantList{}}}));
    }

    // Shows the wizard on `step` and forgets the calls made so far.
    void showOn(S step) {
        progress.setStep(step);
        flow = std::make_unique<HostSetupFlow>();
        flow->setController(&fake);
        flow->setProgress(&progress);
        flow->appear();
    }

    // The host comes up from the pending start.
    void started(bool running = true) {
        fake.apply(state({{"running", running}}));
        fake.completeStart();
    }

    MemoryUiSettings store;
    FakeHostController fake;
    HostSetupProgress progress{store, false, false};
    std::unique_ptr<HostSetupFlow> flow;
};

TEST_F(Flow, ConnectionStepStartsTheHostAndOpensOnePairingForANewUser) {
    showOn(S::connection);
    EXPECT_EQ(fake.count(QStringLiteral("start")), 1);
    EXPECT_TRUE(flow->checking());
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Checking…"));
    EXPECT_FALSE(flow->footerEnabled());
    EXPECT_EQ(flow->connectionSection(), HostSetupConnectionSection::loading);
    EXPECT_EQ(fake.count(QStringLiteral("openPairing")), 0);
    started();
    EXPECT_FALSE(flow->checking());
    EXPECT_EQ(fake.count(QStringLiteral("openPairing")), 1);
    EXPECT_TRUE(flow->ownsInvite());
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Connect Later"));
    fake.apply(state({{"invite", invite(wizardSession)}}));
    EXPECT_TRUE(flow->ownsInvite());
    EXPECT_EQ(flow->connectionSection(), HostSetupConnectionSection::qrCode);
}

// What stops the step's own run from opening pairing once the host is up.
TEST_F(Flow, NoPairingIsOpenedWhen) {
    struct Case {
        const char* name;
        std::function<void(Flow&)> meanwhile;
    };
    const Case cases[] = {
        {"a phone is already paired",
         [](Flow& f) {
             f.fake.apply(state({{"devices", onePhone}}));
         }},
        {"the step changed", [](Flow& f) { f.progress.setStep(S::preferences); }},
        {"the wizard went away", [](Flow& f) { f.flow->disappear(); }},
        {"the host did not come up",
         [](Flow& f) {
             f.fake.apply(state({{"error", QStringLiteral("No")}}));
         }},
    };
    for (const Case& c : cases) {
        fake.apply(state({{"running", false}, {"devices", QVariantList{}}, {"error", noValue}}));
        fake.clearCalls();
        showOn(S::connection);
        c.meanwhile(*this);
        started(std::string(c.name) != "the host did not come up");
        EXPECT_EQ(fake.count(QStringLiteral("openPairing")), 0) << c.name;
        while (fake.pendingStarts() > 0) {
            fake.completeStart();
        }
        flow.reset();
    }
}

TEST_F(Flow, StoredConnectionWithoutInputResumesAtInputWithoutStarting) {
    store.setValue(QString::fromLatin1(HostSetupProgress::stepKey), 3);
    fake.apply(state({{"inputAllowed", false}}));
    HostSetupProgress reopened(store, false, false);
    ASSERT_EQ(reopened.step(), S::connection);
    HostSetupFlow wizard;
    wizard.setController(&fake);
    wizard.setProgress(&reopened);
    wizard.appear();
    EXPECT_EQ(reopened.step(), S::input);
    EXPECT_EQ(store.value(QString::fromLatin1(HostSetupProgress::stepKey)), 1);
    EXPECT_EQ(fake.count(QStringLiteral("start")), 0);
    EXPECT_EQ(wizard.actionTitle(), QStringLiteral("Set Up Permissions"));
}

TEST_F(Flow, StepSpecificRunIsCancelledButThePrimaryButtonsIsNot) {
    // The host failed to come up: "Try Again" starts it from the button.
    showOn(S::connection);
    started(false);
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Try Again"));
    EXPECT_EQ(flow->connectionSection(), HostSetupConnectionSection::nothing);
    flow->proceed();
    EXPECT_EQ(fake.count(QStringLiteral("start")), 2);
    EXPECT_FALSE(flow->footerEnabled());
    flow->disappear();
    started();
    EXPECT_EQ(fake.count(QStringLiteral("openPairing")), 1);
}

TEST_F(Flow, BackClosesOnlyTheWizardsOwnInvitation) {
    showOn(S::connection);
    started();
    fake.apply(state({{"invite", invite(wizardSession)}}));
    flow->back();
    EXPECT_EQ(progress.step(), S::preferences);
    EXPECT_EQ(fake.count(QStringLiteral("closePairing")), 1);
    EXPECT_FALSE(flow->ownsInvite());

    // Coming back opens a new one.
    fake.apply(state({{"invite", noValue}}));
    fake.clearCalls();
    progress.setStep(S::connection);
    started();
    EXPECT_EQ(fake.count(QStringLiteral("openPairing")), 1);
    fake.apply(state({{"invite", invite(wizardSession)}}));

    // The phone pairs: the controller closes that invitation itself, and the
    // tray opens another while the page shows "iPhone Paired".
    fake.apply(state({{"invite", noValue}, {"devices", onePhone}}));
    EXPECT_EQ(flow->connectionSection(), HostSetupConnectionSection::paired);
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Get Started"));
    fake.apply(state({{"invite", invite(traySession)}}));
    EXPECT_FALSE(flow->ownsInvite());
    flow->back();
    flow->disappear();
    EXPECT_EQ(fake.count(QStringLiteral("closePairing")), 0);
}

TEST_F(Flow, GoingAwayClosesTheOwnInvitationAndTheNextShowingOwnsNothing) {
    showOn(S::connection);
    started();
    // Still being prepared: what comes is the wizard's.
    flow->disappear();
    EXPECT_EQ(fake.count(QStringLiteral("closePairing")), 1);

    fake.clearCalls();
    showOn(S::connection);
    started();
    fake.apply(state({{"invite", invite(wizardSession)}}));
    EXPECT_TRUE(flow->ownsInvite());
    flow->disappear();
    EXPECT_EQ(fake.count(QStringLiteral("closePairing")), 1);

    // The invitation is still open (the fake does not close it): a new
    // presentation did not open it and leaves it alone.
    fake.clearCalls();
    fake.apply(state({{"devices", onePhone}}));
    showOn(S::connection);
    started();
    EXPECT_FALSE(flow->ownsInvite());
    flow->back();
    flow->disappear();
    EXPECT_EQ(fake.count(QStringLiteral("closePairing")), 0);
}

TEST_F(Flow, PageButtonOwnsWhatItOpensUntilTheRequestFails) {
    fake.apply(state({{"devices", onePhone}}));
    showOn(S::connection);
    started();
    EXPECT_EQ(fake.count(QStringLiteral("openPairing")), 0);
    flow->openPairing();
    EXPECT_EQ(fake.count(QStringLiteral("openPairing")), 1);
    EXPECT_TRUE(flow->ownsInvite());
    // The listener failed; a later invitation from the tray is not the
    // wizard's.
    fake.apply(state({{"error", QStringLiteral("Could not prepare a pairing QR code. Try again.")}}));
    EXPECT_FALSE(flow->ownsInvite());
    fake.apply(state({{"invite", invite(traySession)}}));
    EXPECT_FALSE(flow->ownsInvite());
    flow->back();
    EXPECT_EQ(fake.count(QStringLiteral("closePairing")), 0);
}

TEST_F(Flow, CopiedLastsUntilTheInvitationChanges) {
    fake.apply(state({{"running", true}, {"invite", invite(wizardSession)}}));
    showOn(S::connection);
    flow->setCopied(true);
    fake.apply(state({{"pairingMessage", QStringLiteral("Scan")}}));
    EXPECT_TRUE(flow->copied());
    fake.apply(state({{"invite", invite(traySession)}}));
    EXPECT_FALSE(flow->copied());
    flow->setCopied(true);
    fake.apply(state({{"invite", noValue}}));
    EXPECT_FALSE(flow->copied());
}

TEST_F(Flow, PermissionStepsAskOnceThenSendToSettings) {
    fake.apply(state({{"screenAllowed", false}, {"inputAllowed", false}, {"permissionSettingsPage", true}}));
    showOn(S::screen);
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Set Up Permissions"));
    flow->proceed();
    EXPECT_EQ(fake.count(QStringLiteral("requestScreenPermission")), 1);
    EXPECT_TRUE(flow->requested());
    EXPECT_TRUE(progress.screenRequested());
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Open System Settings"));
    flow->proceed();
    EXPECT_EQ(fake.count(QStringLiteral("requestScreenPermission")), 1);
    EXPECT_EQ(fake.count(QStringLiteral("openPermissionSettings:screen")), 1);

    // Granted meanwhile: the displays are listed before moving on.
    fake.apply(state({{"screenAllowed", true}}));
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Continue"));
    flow->proceed();
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Checking…"));
    fake.completeRefreshDisplays(false);
    EXPECT_EQ(progress.step(), S::screen);
    flow->proceed();
    fake.completeRefreshDisplays(true);
    EXPECT_EQ(progress.step(), S::input);
    EXPECT_FALSE(flow->requested());

    flow->proceed();
    EXPECT_EQ(fake.count(QStringLiteral("requestInput")), 1);
    EXPECT_TRUE(progress.inputRequested());
    flow->proceed();
    EXPECT_EQ(fake.count(QStringLiteral("openPermissionSettings:input")), 1);
    // Screen recording lost on the input step goes back.
    fake.apply(state({{"screenAllowed", false}}));
    flow->proceed();
    EXPECT_EQ(progress.step(), S::screen);
}

// X11: nothing to grant and no page to open. Asking again reads the
// permissions again, and moves on once the display offers what is missing.
TEST_F(Flow, WithoutASettingsPageAskingAgainChecksAgain) {
    fake.apply(state({{"screenAllowed", true}, {"inputAllowed", false}}));
    showOn(S::input);
    flow->proceed();
    EXPECT_EQ(fake.count(QStringLiteral("requestInput")), 1);
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Try Again"));
    const int reads = fake.count(QStringLiteral("refreshPermissions"));
    flow->proceed();
    EXPECT_EQ(fake.count(QStringLiteral("refreshPermissions")), reads + 1);
    EXPECT_EQ(fake.count(QStringLiteral("openPermissionSettings:input")), 0);
    EXPECT_EQ(fake.count(QStringLiteral("requestInput")), 1);
    fake.apply(state({{"inputAllowed", true}}));
    flow->proceed();
    EXPECT_EQ(progress.step(), S::preferences);
}

TEST_F(Flow, StepChangesClearTheErrorAndPreferencesGoOnOnlyWithBothPermissions) {
    showOn(S::input);
    fake.apply(state({{"error", QStringLiteral("From elsewhere")}}));
    flow->proceed();
    EXPECT_EQ(progress.step(), S::preferences);
    EXPECT_FALSE(fake.hasError());
    fake.apply(state({{"inputAllowed", false}}));
    flow->proceed();
    EXPECT_EQ(progress.step(), S::input);
    fake.apply(state({{"inputAllowed", true}}));
    progress.setStep(S::preferences);
    flow->proceed();
    EXPECT_EQ(progress.step(), S::connection);
}

TEST_F(Flow, FinishingNeedsARunningHostAndBothPermissions) {
    fake.apply(state({{"running", true}, {"devices", onePhone}}));
    showOn(S::connection);
    started();
    QSignalSpy finished(flow.get(), &HostSetupFlow::finished);
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Get Started"));
    fake.apply(state({{"inputAllowed", false}}));
    flow->proceed();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(progress.step(), S::input);
    fake.apply(state({{"inputAllowed", true}}));
    progress.setStep(S::connection);
    started();
    flow->proceed();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(progress.completed());
    EXPECT_EQ(store.value(QString::fromLatin1(HostSetupProgress::completedKey)), true);
}

} // namespace
