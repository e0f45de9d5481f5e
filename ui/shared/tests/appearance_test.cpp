#include "gui_application.hpp"
#include "halvorine/ui/shared/appearance_controller.hpp"
#include "halvorine/ui/shared/appearance_schedule.hpp"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace halvorine::ui {
namespace {

QDateTime at(const char* zone, int hour, int minute) {
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute), QTimeZone(zone));
}

TEST(AppearanceSchedule, DarkFromNineteenToSixFiftyNineInTheGivenZone) {
    struct Case {
        QDateTime time;
        const char* zone;
        bool graphite;
    };
    const Case cases[] = {
        {at("UTC", 18, 59), "UTC", false},
        {at("UTC", 19, 0), "UTC", true},
        {at("UTC", 6, 59), "UTC", true},
        {at("UTC", 7, 0), "UTC", false},
        {at("UTC", 0, 0), "UTC", true},
        {at("UTC", 23, 59), "UTC", true},
        {at("UTC", 12, 0), "UTC", false},
        // The hour is the zone's, not the instant's own: 10:00 UTC is 19:00
        // in Seoul and 21:00 UTC is 06:00 there.
        {at("UTC", 10, 0), "Asia/Seoul", true},
        {at("UTC", 9, 59), "Asia/Seoul", false},
        {at("UTC", 22, 0), "Asia/Seoul", false},
        {at("UTC", 21, 59), "Asia/Seoul", true},
        // Summer time: 23:00 UTC on 8 March 2026 is 19:00 in New York (EDT),
        // where standard time would make it 18:00.
        {QDateTime(QDate(2026, 3, 8), QTime(23, 0), QTimeZone::utc()), "America/New_York", true},
        {QDateTime(QDate(2026, 3, 8), QTime(22, 59), QTimeZone::utc()), "America/New_York", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppearanceSchedule::isGraphite(c.time, QTimeZone(c.zone)), c.graphite)
            << c.time.toString(Qt::ISODate).toStdString() << " in " << c.zone;
    }
}

TEST(AppearanceController, SchemeFollowsTheStoredChoice) {
    struct Case {
        QVariant stored;
        bool graphite;
        bool dark;
    };
    const Case cases[] = {
        {QStringLiteral("dark"), false, true},
        {QStringLiteral("dark"), true, true},
        {QStringLiteral("light"), true, false},
        {QStringLiteral("light"), false, false},
        {QStringLiteral("automatic"), true, true},
        {QStringLiteral("automatic"), false, false},
        {QVariant(), true, true},
        {QVariant(), false, false},
        // Unknown texts are light, whatever the hour.
        {QString(), true, false},
        {QStringLiteral("Dark"), true, false},
        {QStringLiteral("AUTOMATIC"), true, false},
        {QStringLiteral(" dark"), true, false},
        // A stored value that is no text reads as the default choice.
        {true, true, true},
        {1, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppearanceController::isDark(c.stored, c.graphite), c.dark)
            << c.stored.toString().toStdString() << " (" << c.stored.typeName() << "), graphite "
            << c.graphite;
    }
}

// A controller on a clock that the test sets.
struct ControllerFixture : ::testing::Test {
    ControllerFixture() {
        controller.setClock({[this] { return now; }, [this] { return QTimeZone(zone); }});
    }
    QGuiApplication& app = guiApplication();
    MemoryUiSettings settings;
    VemoTheme theme;
    QDateTime now = at("UTC", 12, 0);
    QByteArray zone = "UTC";
    AppearanceController controller{settings, theme};
};

TEST_F(ControllerFixture, RefreshWritesOnlyWhenTheHalfOfTheDayChanges) {
    QSignalSpy graphite(&controller, &AppearanceController::graphiteNowChanged);
    QSignalSpy palette(&theme, &VemoTheme::changed);
    controller.refresh();
    now = at("UTC", 18, 59);
    controller.refresh();
    EXPECT_EQ(graphite.count(), 0);
    EXPECT_EQ(palette.count(), 0);
    EXPECT_FALSE(theme.dark());

    now = at("UTC", 19, 0);
    controller.refresh();
    controller.refresh();
    EXPECT_EQ(graphite.count(), 1);
    EXPECT_EQ(palette.count(), 1);
    EXPECT_TRUE(theme.dark());
}

TEST_F(ControllerFixture, ChoiceAppliesAtOnceAndTheHourStaysCurrentUnderEveryChoice) {
    settings.setValue(QStringLiteral("vemoAppearance"), QStringLiteral("dark"));
    EXPECT_TRUE(theme.dark());
    settings.setValue(QStringLiteral("vemoAppearance"), QStringLiteral("light"));
    EXPECT_FALSE(theme.dark());

    // Night falls while "light" is chosen: nothing shows, but going back to
    // "automatic" is dark at once, with no refresh in between.
    now = at("UTC", 20, 0);
    controller.refresh();
    EXPECT_FALSE(theme.dark());
    EXPECT_TRUE(controller.graphiteNow());
    settings.setValue(QStringLiteral("vemoAppearance"), QStringLiteral("automatic"));
    EXPECT_TRUE(theme.dark());

    settings.remove(QStringLiteral("vemoAppearance"));
    EXPECT_TRUE(theme.dark());
    settings.setValue(QStringLiteral("vemoAppearance"), QStringLiteral("Dark"));
    EXPECT_FALSE(theme.dark());
}

TEST_F(ControllerFixture, ZoneChangeCountsAtTheNextRefresh) {
    now = at("UTC", 10, 30);
    controller.refresh();
    EXPECT_FALSE(theme.dark());
    zone = "Asia/Seoul";
    EXPECT_FALSE(theme.dark());
    controller.refresh();
    EXPECT_TRUE(theme.dark());
}

TEST_F(ControllerFixture, TheTickRefreshesWithoutBeingAsked) {
    controller.setTickInterval(std::chrono::milliseconds(5));
    now = at("UTC", 19, 0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return theme.dark(); }, 5000));
}

TEST_F(ControllerFixture, ActivationRefreshes) {
    now = at("UTC", 23, 0);
    ASSERT_FALSE(theme.dark());
    // The offscreen platform makes the application active when one of its
    // windows is activated.
    QWindow window;
    window.resize(10, 10);
    window.show();
    window.requestActivate();
    EXPECT_TRUE(QTest::qWaitFor([this] { return theme.dark(); }, 5000));
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
}

} // namespace
} // namespace halvorine::ui
