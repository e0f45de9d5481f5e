#include "halvorine/ui/host/host_view_rules.hpp"

#include <gtest/gtest.h>

using namespace halvorine::ui;
using namespace halvorine::ui::hostview;

namespace {

QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

} // namespace

TEST(HostViewRules, RenameNeedsSomethingBesidesBlanksAndAtMostSixtyCharactersAsTyped) {
    // A family: man, ZWJ, woman, ZWJ, girl, ZWJ, boy — one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    struct Row {
        const char* name;
        QString typed;
        bool allowed;
    };
    const Row rows[] = {
        {"60 characters", repeated(QStringLiteral("a"), 60), true},
        {"61 characters", repeated(QStringLiteral("a"), 61), false},
        {"empty", QString(), false},
        {"blanks only", QStringLiteral("   "), false},
        {"tab and line breaks only", QStringLiteral("\t\n\r\n"), false},
        {"59 with a blank at each end",
         QLatin1Char(' ') + repeated(QStringLiteral("b"), 59) + QLatin1Char(' '), false},
        {"58 with a blank at each end",
         QLatin1Char(' ') + repeated(QStringLiteral("b"), 58) + QLatin1Char(' '), true},
        {"a family counts once", repeated(family, 60), true},
        {"61 families", repeated(family, 61), false},
        {"e and a combining accent count once", repeated(QStringLiteral("e\u0301"), 60), true},
        {"Hangul", QStringLiteral("민수의 아이폰"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(renameAllowed(row.typed), row.allowed);
    }
}

TEST(HostViewRules, CountdownTruncatesTowardZeroAndNeverGoesBelowZero) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    struct Row {
        qint64 leftMs;
        int seconds;
    };
    const Row rows[] = {{120'000, 120}, {119'700, 119}, {1'000, 1}, {900, 0}, {0, 0}, {-400, 0}, {-5'000, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.leftMs);
        EXPECT_EQ(countdownSeconds(now.addMSecs(row.leftMs), now), row.seconds);
    }
    EXPECT_EQ(countdownText(now.addMSecs(119'700), now), QStringLiteral("Expires in 119 s"));
    EXPECT_EQ(countdownText(now.addMSecs(-3'000), now), QStringLiteral("Expires in 0 s"));
}

TEST(HostViewRules, StartPauseTitleFollowsBusyFirstAndTheSymbolFollowsRunningAlone) {
    struct Row {
        bool busy, running;
        const char* title;
        const char* symbol;
    };
    const Row rows[] = {
        {false, false, "Start Connections", "play.fill"},
        {false, true, "Pause Connections", "pause.fill"},
        {true, false, "Preparing…", "play.fill"},
        {true, true, "Preparing…", "pause.fill"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "busy " << row.busy << " running " << row.running);
        EXPECT_EQ(startPauseTitle(row.busy, row.running), QString::fromUtf8(row.title));
        EXPECT_EQ(startPauseSymbol(row.running), QString::fromUtf8(row.symbol));
    }
}

TEST(HostViewRules, PairingCardShowsTheLinkOnlyWhenThereIsOneAndOpensOnlyWhenRunningAndIdle) {
    const QString link = QStringLiteral("halvorine://pair/abc");
    struct Row {
        const char* name;
        QString link;
        bool running, busy;
        PairingBody body;
        bool canOpen;
        QString status;
    };
    const Row rows[] = {
        {"invitation", link, true, false, PairingBody::invitation, true, QString()},
        {"invitation while busy", link, true, true, PairingBody::invitation, false, QString()},
        {"no link, running", QString(), true, false, PairingBody::ready, true,
         QStringLiteral("Tap Pair a Mac on your iPhone to scan the QR code.")},
        {"no link, running, busy", QString(), true, true, PairingBody::ready, false,
         QStringLiteral("Tap Pair a Mac on your iPhone to scan the QR code.")},
        {"paused", QString(), false, false, PairingBody::paused, false,
         QStringLiteral("Select Start Connections first.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pairingBody(row.link, row.running), row.body);
        EXPECT_EQ(pairingCanOpen(row.running, row.busy), row.canOpen);
        if (!row.status.isEmpty()) {
            EXPECT_EQ(pairingStatusLine(row.running, QString()), row.status);
        }
    }
    const QString message = QStringLiteral("Paired. Connect from your iPhone.");
    EXPECT_EQ(pairingStatusLine(true, message), message);
    EXPECT_EQ(pairingStatusLine(false, message), QStringLiteral("Select Start Connections first."));
}

TEST(HostViewRules, TheMacsNameShrinksToEightyFivePercentBeforeItIsCut) {
    struct Row {
        double natural, available, scale;
    };
    const Row rows[] = {{100, 200, 1.0},  {200, 200, 1.0},  {200, 180, 0.9},
                        {200, 170, 0.85}, {200, 100, 0.85}, {0, 100, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.natural << " in " << row.available);
        EXPECT_DOUBLE_EQ(nameScale(row.natural, row.available), row.scale);
    }
}

TEST(HostViewRules, DeviceAndDisplayTexts) {
    EXPECT_EQ(deviceRoleLine(true), QStringLiteral("Control device · View & control"));
    EXPECT_EQ(deviceRoleLine(false), QStringLiteral("View-only device · View only"));
    EXPECT_EQ(displayLabel(1920, 1080), QStringLiteral("1920 × 1080"));
    EXPECT_EQ(displayLabel(1512, 982.5), QStringLiteral("1512 × 982"));
}
