#include "fake_host_controller.hpp"
#include "halvorine/ui/host/host_view_state.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace halvorine::ui;

namespace {

const QString phone = FakeHostController::deviceID(2);

QVariantMap invite(const char* session) {
    return {{QStringLiteral("sessionID"), QString::fromLatin1(session)}, {QStringLiteral("expiresIn"), 120}};
}

// The main window's state on a fake controller with two paired phones.
class ViewState : public testing::Test {
  public:
    void SetUp() override {
        fake.apply({{QStringLiteral("devices"), QVariantList{QVariantMap{{QStringLiteral("name"), "One"}},
                                                             QVariantMap{{QStringLiteral("name"), "Two"}}}}});
        state.setController(&fake);
        fake.clearCalls();
    }

    FakeHostController fake;
    HostViewState state;
};

TEST_F(ViewState, CopiedLastsUntilTheInvitationChanges) {
    struct Row {
        const char* name;
        QVariantMap change;
        bool copied;
    };
    const QVariantMap opened{{QStringLiteral("invite"), invite("11111111-1111-1111-1111-111111111111")}};
    const Row rows[] = {
        {"a redraw with the same invitation", {{QStringLiteral("busy"), true}}, true},
        {"a message with the same invitation", {{QStringLiteral("pairingMessage"), "Scan"}}, true},
        {"another invitation",
         {{QStringLiteral("invite"), invite("22222222-2222-2222-2222-222222222222")}},
         false},
        {"the invitation closed", {{QStringLiteral("invite"), QVariant::fromValue(nullptr)}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.apply(opened);
        state.setCopied(true);
        fake.apply(row.change);
        EXPECT_EQ(state.copied(), row.copied);
        fake.apply(
            {{QStringLiteral("busy"), false}, {QStringLiteral("invite"), QVariant::fromValue(nullptr)}});
    }
}

TEST_F(ViewState, SaveSendsTheNameAsTypedOnlyWhenTheRuleAndTheControllerAllow) {
    struct Row {
        const char* name;
        QString typed;
        bool busy;
        bool saved;
    };
    const Row rows[] = {
        {"a name with blanks around it", QStringLiteral(" Mina "), false, true},
        {"60 characters", QString(60, QLatin1Char('a')), false, true},
        {"61 characters", QString(61, QLatin1Char('a')), false, false},
        {"only blanks", QStringLiteral("   "), false, false},
        {"the controller is busy", QStringLiteral("Mina"), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.clearCalls();
        fake.apply({{QStringLiteral("busy"), row.busy}});
        state.beginRename(phone, QStringLiteral("Two"));
        state.setDeviceName(row.typed);
        EXPECT_EQ(state.canSaveName(), row.saved);
        state.saveName();
        EXPECT_EQ(fake.calls(), row.saved ? QStringList{QStringLiteral("rename:%1:%2").arg(phone, row.typed)}
                                          : QStringList{});
        // Saved closes the sheet; refused keeps it with the name typed.
        EXPECT_EQ(state.renaming(), !row.saved);
        EXPECT_EQ(state.deviceName(), row.typed);
        state.endRename();
    }
    // Nothing being renamed: nothing to save.
    fake.apply({{QStringLiteral("busy"), false}});
    fake.clearCalls();
    state.setDeviceName(QStringLiteral("Mina"));
    state.saveName();
    EXPECT_TRUE(fake.calls().isEmpty());
}

TEST_F(ViewState, TheSaveButtonFollowsTheControllersBusyState) {
    state.beginRename(phone, QStringLiteral("Two"));
    QSignalSpy changed(&state, &HostViewState::changed);
    fake.apply({{QStringLiteral("busy"), true}});
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_FALSE(state.canSaveName());
    EXPECT_FALSE(state.canUnpair());
    fake.apply({{QStringLiteral("busy"), false}});
    EXPECT_TRUE(state.canSaveName());
}

TEST_F(ViewState, UnpairRevokesThatPhoneOnceAndClosesAtOnce) {
    fake.apply({{QStringLiteral("busy"), true}});
    state.beginUnpair(phone);
    state.confirmUnpair();
    EXPECT_TRUE(fake.calls().isEmpty());
    EXPECT_TRUE(state.revoking());

    fake.apply({{QStringLiteral("busy"), false}});
    state.confirmUnpair();
    state.confirmUnpair();
    EXPECT_EQ(fake.calls(), QStringList{QStringLiteral("revoke:%1").arg(phone)});
    // Closed before the removal has finished.
    EXPECT_FALSE(state.revoking());
    fake.completeRevoke();

    state.beginUnpair(phone);
    state.endUnpair();
    state.confirmUnpair();
    EXPECT_EQ(fake.calls(), QStringList{QStringLiteral("revoke:%1").arg(phone)});
}

TEST_F(ViewState, TheSetupOpensOnceAfterTheSettingsAskedForIt) {
    QSignalSpy requested(&state, &HostViewState::setupRequested);
    state.settingsClosed();
    EXPECT_EQ(requested.count(), 0);
    state.requestSetupAfterSettings();
    EXPECT_EQ(requested.count(), 0);
    state.settingsClosed();
    state.settingsClosed();
    EXPECT_EQ(requested.count(), 1);
    EXPECT_FALSE(state.setupAfterSettings());
}

} // namespace
