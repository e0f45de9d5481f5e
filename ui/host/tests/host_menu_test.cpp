#include "fake_host_controller.hpp"
#include "halvorine/ui/host/host_menu.hpp"
#include "halvorine/ui/host/host_menu_presenter.hpp"
#include "ui_application.hpp"

#include <QActionGroup>
#include <QMenu>
#include <gtest/gtest.h>

namespace halvorine::ui {
namespace {

using Kind = HostMenuEntry::Kind;

const HostMenuEntry* find(const std::vector<HostMenuEntry>& menu, const QString& command) {
    for (const HostMenuEntry& entry : menu) {
        if (entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

QStringList lines(const std::vector<HostMenuEntry>& menu, Kind kind) {
    QStringList texts;
    for (const HostMenuEntry& entry : menu) {
        if (entry.kind == kind) {
            texts << entry.text + (entry.symbol.isEmpty()
                                       ? QString()
                                       : QStringLiteral(" [") + entry.symbol + QLatin1Char(']'));
        }
    }
    return texts;
}

QVariantMap twoConnectedAndAStranger() {
    return {
        {QStringLiteral("devices"),
         QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Jisoo")}},
                      QVariantMap{{QStringLiteral("name"), QStringLiteral("Minho")}},
                      QVariantMap{{QStringLiteral("name"), QStringLiteral("Away")}}}},
        {QStringLiteral("controllerID"), FakeHostController::deviceID(2)},
        // A connected identifier the registration does not hold gives no row.
        {QStringLiteral("connected"),
         QVariantList{FakeHostController::deviceID(2), FakeHostController::deviceID(9),
                      FakeHostController::deviceID(1)}},
    };
}

// Every combination of the state the menu's rules read.
TEST(HostMenuEntries, TitlesSymbolsAndEnabledStatesFollowTheState) {
    const QVariant errors[] = {QVariant::fromValue(nullptr), QString(),
                               QStringLiteral("Could not get ready.")};
    for (bool busy : {false, true}) {
        for (bool running : {false, true}) {
            for (bool changing : {false, true}) {
                for (const QVariant& error : errors) {
                    for (bool devices : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << "busy " << busy << " running " << running << " changing " << changing
                                     << " error " << error.toString().toStdString()
                                     << (error.isNull() ? "(none)" : "") << " devices " << devices);
                        FakeHostController host;
                        host.apply({{QStringLiteral("status"), QStringLiteral("Ready to Connect")},
                                    {QStringLiteral("busy"), busy},
                                    {QStringLiteral("running"), running},
                                    {QStringLiteral("videoQualityChanging"), changing},
                                    {QStringLiteral("error"), error}});
                        if (devices) {
                            host.apply(twoConnectedAndAStranger());
                        }
                        const auto menu = hostMenuEntries(host);

                        ASSERT_GE(menu.size(), 2u);
                        EXPECT_EQ(menu[0].text, QStringLiteral("Halvorine"));
                        // The state line and the action agree: while busy
                        // the line says so, and the action is off.
                        EXPECT_EQ(menu[1].text,
                                  busy ? QStringLiteral("Preparing…") : QStringLiteral("Ready to Connect"));
                        EXPECT_EQ(hostMenuToolTip(host), QStringLiteral("Halvorine: ") + menu[1].text);
                        // An empty error text is still an error.
                        const HostMenuEntry* review = find(menu, QStringLiteral("review"));
                        ASSERT_EQ(review != nullptr, !error.isNull());
                        if (review) {
                            EXPECT_EQ(review->text, QStringLiteral("Review Connection Settings…"));
                            EXPECT_EQ(review->symbol, QStringLiteral("exclamationmark.circle"));
                        }

                        const HostMenuEntry* startPause = find(menu, QStringLiteral("startPause"));
                        ASSERT_NE(startPause, nullptr);
                        EXPECT_EQ(startPause->text, running ? QStringLiteral("Pause Connections")
                                                            : QStringLiteral("Start Connections"));
                        EXPECT_EQ(startPause->symbol,
                                  running ? QStringLiteral("pause.circle") : QStringLiteral("play.circle"));
                        EXPECT_EQ(startPause->enabled, !busy);

                        const HostMenuEntry* pair = find(menu, QStringLiteral("pair"));
                        ASSERT_NE(pair, nullptr);
                        EXPECT_EQ(pair->symbol, QStringLiteral("qrcode"));
                        EXPECT_EQ(pair->enabled, running && !busy);

                        const HostMenuEntry* quality = find(menu, QStringLiteral("videoQuality"));
                        ASSERT_NE(quality, nullptr);
                        EXPECT_EQ(quality->enabled, !busy && !changing);
                        EXPECT_TRUE(find(menu, QStringLiteral("powerPolicy"))->enabled);
                        for (const char* always : {"open", "settings", "guide", "quit"}) {
                            EXPECT_TRUE(find(menu, QString::fromLatin1(always))->enabled) << always;
                        }

                        const QStringList rows = lines(menu, Kind::line).mid(2);
                        const QStringList expected =
                            devices
                                ? QStringList{QStringLiteral("Jisoo · View-only device · View only [eye]"),
                                              QStringLiteral(
                                                  "Minho · Control device · View & control [keyboard]")}
                                : QStringList{QStringLiteral("No iPhone Connected")};
                        EXPECT_EQ(rows, expected);
                    }
                }
            }
        }
    }
}

TEST(HostMenuEntries, TheWholeMenuInOrder) {
    FakeHostController host;
    host.apply({{QStringLiteral("status"), QStringLiteral("Connections Paused")},
                {QStringLiteral("videoQuality"), QStringLiteral("balanced")},
                {QStringLiteral("powerPolicy"), QStringLiteral("whileAvailable")}});
    QStringList seen;
    for (const HostMenuEntry& entry : hostMenuEntries(host)) {
        if (entry.kind == Kind::separator) {
            seen << QStringLiteral("--");
            continue;
        }
        QString text = entry.text;
        for (const HostMenuEntry& option : entry.options) {
            text += (option.checked ? QStringLiteral(" [x] ") : QStringLiteral(" [ ] ")) + option.text;
        }
        seen << text;
    }
    EXPECT_EQ(seen, (QStringList{
                        QStringLiteral("Halvorine"),
                        QStringLiteral("Connections Paused"),
                        QStringLiteral("--"),
                        QStringLiteral("Connected iPhones"),
                        QStringLiteral("No iPhone Connected"),
                        QStringLiteral("--"),
                        QStringLiteral("Start Connections"),
                        QStringLiteral("Pair an iPhone…"),
                        QStringLiteral("--"),
                        QStringLiteral("Video Quality [ ] 4K [x] FHD"),
                        QStringLiteral("Keep Computer Awake [ ] Off [ ] While Connected [x] While Available"),
                        QStringLiteral("--"),
                        QStringLiteral("Open Halvorine"),
                        QStringLiteral("Settings…"),
                        QStringLiteral("Guide"),
                        QStringLiteral("--"),
                        QStringLiteral("Quit Halvorine"),
                    }));
}

TEST(HostMenuEntries, TheToolTipCarriesTheStatus) {
    FakeHostController host;
    host.apply({{QStringLiteral("status"), QStringLiteral("Connected: 1 · Control: 1 · View only: 0")}});
    EXPECT_EQ(hostMenuToolTip(host), QStringLiteral("Halvorine: Connected: 1 · Control: 1 · View only: 0"));
}

// What the menu shows now (submenus replaced by a rebuild may still wait
// for their deletion).
QAction* actionNamed(QMenu& menu, const QString& name) {
    for (QAction* action : menu.actions()) {
        if (action->objectName() == name) {
            return action;
        }
        if (action->menu() != nullptr) {
            if (QAction* inside = actionNamed(*action->menu(), name)) {
                return inside;
            }
        }
    }
    return nullptr;
}

QAction* checkedIn(QMenu& menu, const QString& choice) {
    QAction* submenu = actionNamed(menu, choice);
    if (submenu == nullptr || submenu->menu() == nullptr) {
        return nullptr;
    }
    for (QAction* action : submenu->menu()->actions()) {
        if (action->isChecked()) {
            return action;
        }
    }
    return nullptr;
}

TEST(HostMenuWidget, NamesShowLiterallyWithAmpersandsDoubled) {
    uiApplication();
    FakeHostController host;
    host.apply(
        {{QStringLiteral("devices"),
          QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("<b>x</b> & <img src=q>")}}}},
         {QStringLiteral("connected"), QVariantList{FakeHostController::deviceID(1)}},
         {QStringLiteral("status"), QStringLiteral("A & B")}});
    HostMenu menu(host);
    QStringList texts;
    for (QAction* action : menu.menu().actions()) {
        texts << action->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>x</b> && <img src=q> · Control device · View && control")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("A && B")));
}

// The checks show the controller's choice, not the click: an ignored pick
// goes back, an accepted one shows once the state says so.
TEST(HostMenuWidget, PickersFollowTheStateAfterEveryPick) {
    uiApplication();
    FakeHostController host;
    host.apply({{QStringLiteral("videoQuality"), QStringLiteral("sharp")},
                {QStringLiteral("powerPolicy"), QStringLiteral("off")}});
    HostMenu menu(host);
    ASSERT_EQ(checkedIn(menu.menu(), QStringLiteral("videoQuality"))->objectName(), QStringLiteral("sharp"));

    actionNamed(menu.menu(), QStringLiteral("balanced"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.calls(), QStringList{QStringLiteral("setVideoQuality:balanced")});
    EXPECT_EQ(checkedIn(menu.menu(), QStringLiteral("videoQuality"))->objectName(), QStringLiteral("sharp"));

    actionNamed(menu.menu(), QStringLiteral("whileAvailable"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(checkedIn(menu.menu(), QStringLiteral("powerPolicy"))->objectName(), QStringLiteral("off"));
    host.apply({{QStringLiteral("powerPolicy"), QStringLiteral("whileAvailable")}});
    EXPECT_EQ(checkedIn(menu.menu(), QStringLiteral("powerPolicy"))->objectName(),
              QStringLiteral("whileAvailable"));

    // Disabled while a quality change is under way; Keep Computer Awake never.
    host.apply({{QStringLiteral("videoQualityChanging"), true}});
    EXPECT_FALSE(actionNamed(menu.menu(), QStringLiteral("videoQuality"))->isEnabled());
    EXPECT_TRUE(actionNamed(menu.menu(), QStringLiteral("powerPolicy"))->isEnabled());
}

TEST(HostMenuWidget, ActionsAreToldToTheOwner) {
    uiApplication();
    FakeHostController host;
    host.apply({{QStringLiteral("running"), true}});
    HostMenu menu(host);
    QStringList told;
    QObject::connect(&menu, &HostMenu::triggered, [&](const QString& command) { told << command; });
    for (const char* name : {"startPause", "pair", "open", "settings", "guide", "quit"}) {
        actionNamed(menu.menu(), QString::fromLatin1(name))->trigger();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(told,
              (QStringList{QStringLiteral("startPause"), QStringLiteral("pair"), QStringLiteral("open"),
                           QStringLiteral("settings"), QStringLiteral("guide"), QStringLiteral("quit")}));
    // A disabled item does nothing.
    host.apply({{QStringLiteral("busy"), true}});
    told.clear();
    actionNamed(menu.menu(), QStringLiteral("pair"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.isEmpty());
}

} // namespace
} // namespace halvorine::ui
