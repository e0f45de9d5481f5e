#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/host/host_view_rules.hpp"
#include "ui_application.hpp"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using halvorine::L;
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

// Save is off, and the note under the field says why.
TEST(HostViewRules, RenameNeedsSomethingBesidesBlanksAndAtMostSixtyCharactersAsTyped) {
    // A family: man, ZWJ, woman, ZWJ, girl, ZWJ, boy — one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const auto tooLong = [](int count) {
        return QString::fromStdString(
            L("A name can have at most %ld characters; this one has %ld.", deviceNameLimit, count));
    };
    const QString blanks = QString::fromStdString(L("A name needs more than blanks."));
    struct Row {
        const char* name;
        QString typed;
        bool allowed;
        QString note;
    };
    const Row rows[] = {
        {"60 characters", repeated(QStringLiteral("a"), 60), true, {}},
        {"61 characters", repeated(QStringLiteral("a"), 61), false, tooLong(61)},
        {"empty", QString(), false, {}},
        {"blanks only", QStringLiteral("   "), false, blanks},
        {"tab and line breaks only", QStringLiteral("\t\n\r\n"), false, blanks},
        {"59 with a blank at each end",
         QLatin1Char(' ') + repeated(QStringLiteral("b"), 59) + QLatin1Char(' '), false, tooLong(61)},
        {"58 with a blank at each end",
         QLatin1Char(' ') + repeated(QStringLiteral("b"), 58) + QLatin1Char(' '),
         true,
         {}},
        {"a family counts once", repeated(family, 60), true, {}},
        {"61 families", repeated(family, 61), false, tooLong(61)},
        {"e and a combining accent count once", repeated(QStringLiteral("e\u0301"), 60), true, {}},
        {"Hangul", QStringLiteral("민수의 아이폰"), true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(renameAllowed(row.typed), row.allowed);
        EXPECT_EQ(renameNote(row.typed), row.note);
        EXPECT_EQ(row.note.isEmpty(), row.allowed || row.typed.isEmpty()) << "Save off says why";
    }
}

// Lines are made of whole items: the break comes between two, and an item
// never splits.
TEST(HostViewRules, StatusLinesBreakOnlyBetweenItems) {
    uiApplication();
    QFont font;
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const QChar nbsp(QChar::Nbsp);
    const QString status = QStringLiteral("Connected: 2 · Control: 1 · View only: 1");
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const QString first = QStringLiteral("Connected:") + nbsp + QStringLiteral("2");
    const QString second = QStringLiteral("Control:") + nbsp + QStringLiteral("1");
    const QString third =
        QStringLiteral("View") + nbsp + QStringLiteral("only:") + nbsp + QStringLiteral("1");
    const QString sep = QStringLiteral(" · ");
    struct Row {
        const char* name;
        double width;
        QString lines;
    };
    const Row rows[] = {
        {"all fit", width(status) + 1, first + sep + second + sep + third},
        {"the last goes down", width(first + sep + second) + 1, first + sep + second + '\n' + third},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(statusLayout(status, font, row.width).lines, row.lines);
        EXPECT_EQ(statusLayout(status, font, row.width).width, row.width);
    }
    // Three lines would be cut to two: two lines, the wider as narrow as
    // it can be, in a box widened to it, by 30 % at most.
    const double balancedWidth = std::min(std::max(width(first), width(second + sep + third)),
                                          std::max(width(first + sep + second), width(third)));
    const double box = balancedWidth / 1.2;
    ASSERT_LT(box, std::min(width(first + sep + second), width(second + sep + third)))
        << "three lines at first";
    const StatusLayout narrow = statusLayout(status, font, box);
    const QStringList lines = narrow.lines.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << narrow.lines.toStdString();
    EXPECT_EQ(lines.join(sep), first + sep + second + sep + third);
    EXPECT_DOUBLE_EQ(std::max(width(lines[0]), width(lines[1])), balancedWidth);
    EXPECT_EQ(narrow.width, std::ceil(balancedWidth)) << "the box widens";
    // Far too narrow: the box keeps its width, and the view cuts the text.
    EXPECT_EQ(statusLayout(status, font, 10).width, 10);
    EXPECT_EQ(statusLayout(QStringLiteral("Not Ready"), font, 10).lines,
              QStringLiteral("Not") + nbsp + QStringLiteral("Ready"));
    EXPECT_EQ(statusLayout(QString(), font, 140).lines, QString());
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
