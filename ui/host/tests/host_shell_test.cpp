#include "fake_host_controller.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/host/host_shell.hpp"
#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/shared/shared_look.hpp"
#include "ui_application.hpp"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace halvorine::ui {
namespace {

// Every write to the two flags, in order, as "settings=1".
QStringList writesOf(HostPresentation& presentation, const std::function<void()>& writer) {
    QStringList writes;
    auto settings = QObject::connect(&presentation, &HostPresentation::settingsChanged, [&] {
        writes << QStringLiteral("settings=%1").arg(int(presentation.settings()));
    });
    auto guide = QObject::connect(&presentation, &HostPresentation::guideChanged, [&] {
        writes << QStringLiteral("guide=%1").arg(int(presentation.guide()));
    });
    writer();
    QObject::disconnect(settings);
    QObject::disconnect(guide);
    return writes;
}

TEST(HostPresentation, WritersClearTheOtherSheetBeforeAskingForTheirs) {
    HostPresentation presentation;
    presentation.setGuide(true);
    EXPECT_EQ(writesOf(presentation, [&] { presentation.requestSettings(); }),
              (QStringList{QStringLiteral("guide=0"), QStringLiteral("settings=1")}));
    EXPECT_EQ(writesOf(presentation, [&] { presentation.requestGuide(); }),
              (QStringList{QStringLiteral("settings=0"), QStringLiteral("guide=1")}));
    EXPECT_EQ(writesOf(presentation, [&] { presentation.dismissSheets(); }),
              (QStringList{QStringLiteral("guide=0")}));
    presentation.setSettings(true);
    EXPECT_EQ(writesOf(presentation, [&] { presentation.dismissSheets(); }),
              (QStringList{QStringLiteral("settings=0")}));
}

// The tray's Guide and Settings while the setup wizard is on screen: the
// guide is the wizard's own manual, settings wait for nothing.
TEST(HostPresentation, WhileTheSetupShowsTheGuideGoesToItAndSettingsAreIgnored) {
    HostPresentation presentation;
    int wizardGuides = 0;
    QObject::connect(&presentation, &HostPresentation::setupGuideRequested, [&] { ++wizardGuides; });
    presentation.requestSettings();
    presentation.setSetupShowing(true);
    // Showing the setup takes the sheet down.
    EXPECT_FALSE(presentation.settings());
    EXPECT_EQ(writesOf(presentation, [&] { presentation.requestSettings(); }), QStringList{});
    EXPECT_EQ(writesOf(presentation, [&] { presentation.requestGuide(); }), QStringList{});
    EXPECT_EQ(wizardGuides, 1);
    // Setup done: nothing asked for meanwhile shows, and the flags work again.
    presentation.setSetupShowing(false);
    EXPECT_FALSE(presentation.settings());
    EXPECT_FALSE(presentation.guide());
    presentation.requestGuide();
    EXPECT_TRUE(presentation.guide());
    EXPECT_EQ(wizardGuides, 1);
}

// The settings sheet over the main window, up and active.
QQuickWindow* settingsSheet(QQuickWindow* window) {
    for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
        if (candidate->transientParent() == window && candidate->isVisible()) {
            return qobject_cast<QQuickWindow*>(candidate);
        }
    }
    return nullptr;
}

// Ctrl+Q quits from the main window and from a sheet over it; the sheet goes
// first, so a window opened again shows none.
class Shell : public ::testing::Test {
  protected:
    Shell() {
        look.install(engine);
        registerHostTypes();
    }

    std::unique_ptr<HostShell> make(bool trayAvailable) {
        auto shell = std::make_unique<HostShell>(
            host, presentation, settings, engine,
            HostShell::Options{.trayAvailable = [trayAvailable] { return trayAvailable; }});
        QObject::connect(shell.get(), &HostShell::finished, [this] { ++finished; });
        return shell;
    }

    void endWith(Qt::Key key, bool fromSheet);

    static int mainWindows() {
        int count = 0;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            count += window->isVisible() && window->title() == QStringLiteral("Halvorine");
        }
        return count;
    }

    // Before every member: the engine needs the application object.
    QApplication& app = uiApplication();
    FakeHostController host;
    HostPresentation presentation;
    MemoryUiSettings settings;
    SharedLook look{settings};
    QQmlEngine engine;
    int finished = 0;
};

TEST_F(Shell, EveryOpenBringsTheOneWindowForward) {
    // The main view, not the first run's wizard, which takes no sheet.
    settings.setValue(QStringLiteral("hostSetupCompleted"), true);
    auto shell = make(false);
    shell->openMainWindow();
    QQuickWindow* first = shell->mainWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(820, 670));
    EXPECT_EQ(first->minimumSize(), QSize(760, 580));
    shell->openMainWindow();
    shell->showSettings();
    EXPECT_EQ(shell->mainWindow(), first);
    EXPECT_EQ(mainWindows(), 1);
    EXPECT_TRUE(presentation.settings());
    shell->showGuide();
    EXPECT_FALSE(presentation.settings());
    EXPECT_TRUE(presentation.guide());
}

TEST_F(Shell, ControlCommaAsksForSettings) {
    settings.setValue(QStringLiteral("hostSetupCompleted"), true);
    auto shell = make(false);
    shell->openMainWindow();
    QQuickWindow* window = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(presentation.settings());
    EXPECT_FALSE(presentation.guide());
}

void Shell::endWith(Qt::Key key, bool fromSheet) {
    settings.setValue(QStringLiteral("hostSetupCompleted"), true);
    auto shell = make(false);
    shell->openMainWindow();
    QQuickWindow* window = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QQuickWindow* target = window;
    if (fromSheet) {
        presentation.requestSettings();
        target = settingsSheet(window);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(target));
    }
    QTest::keyClick(target, key, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->mainWindow(), nullptr);
    EXPECT_EQ(host.count(QStringLiteral("shutdown")), 1);
    EXPECT_FALSE(presentation.settings());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Shell, ControlQQuitsFromTheWindow) {
    endWith(Qt::Key_Q, false);
}

TEST_F(Shell, ControlQQuitsFromASheet) {
    endWith(Qt::Key_Q, true);
}

// Closing the main window under its settings closes the sheet with it.
TEST_F(Shell, ClosingTheWindowTakesItsSheetAlong) {
    settings.setValue(QStringLiteral("hostSetupCompleted"), true);
    auto shell = make(true);
    shell->openMainWindow();
    QQuickWindow* window = shell->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    presentation.requestSettings();
    ASSERT_NE(settingsSheet(window), nullptr);
    window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->mainWindow(), nullptr);
    EXPECT_FALSE(presentation.settings());
    EXPECT_EQ(host.count(QStringLiteral("shutdown")), 0);
    shell->openMainWindow();
    EXPECT_EQ(settingsSheet(shell->mainWindow()), nullptr);
}

TEST_F(Shell, WithoutATrayClosingTheWindowEndsHostingAndThenFinishes) {
    auto shell = make(false);
    shell->openMainWindow();
    EXPECT_FALSE(shell->trayVisible());
    // The window is told, for its settings' note.
    EXPECT_FALSE(presentation.trayAvailable());
    shell->mainWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->mainWindow(), nullptr);
    EXPECT_EQ(host.count(QStringLiteral("shutdown")), 1);
    EXPECT_EQ(finished, 0);
    host.completeShutdown();
    EXPECT_EQ(finished, 1);
}

TEST_F(Shell, WithATrayClosingTheWindowKeepsHostingAndAnOpenMakesANewOne) {
    auto shell = make(true);
    EXPECT_TRUE(shell->trayVisible());
    EXPECT_TRUE(presentation.trayAvailable());
    shell->openMainWindow();
    QPointer<QQuickWindow> first = shell->mainWindow();
    first->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.count(QStringLiteral("shutdown")), 0);
    EXPECT_TRUE(first.isNull());
    shell->showSettings();
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_EQ(mainWindows(), 1);

    // The tray follows the setting at once; without it, closing quits.
    settings.setValue(QStringLiteral("showMenuBarExtra"), false);
    EXPECT_FALSE(shell->trayVisible());
    settings.setValue(QStringLiteral("showMenuBarExtra"), true);
    EXPECT_TRUE(shell->trayVisible());
    settings.setValue(QStringLiteral("showMenuBarExtra"), false);
    shell->mainWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.count(QStringLiteral("shutdown")), 1);
}

TEST_F(Shell, TheTrayToolTipFollowsTheStatus) {
    auto shell = make(true);
    host.apply({{QStringLiteral("status"), QStringLiteral("Ready to Connect")}});
    EXPECT_EQ(shell->tray()->toolTip(), QStringLiteral("Halvorine: Ready to Connect"));
    host.apply({{QStringLiteral("status"), QStringLiteral("Connections Paused")}});
    EXPECT_EQ(shell->tray()->toolTip(), QStringLiteral("Halvorine: Connections Paused"));
}

TEST_F(Shell, PairingAsksForAnInvitationOnlyWhenNoneIsOpen) {
    auto shell = make(true);
    host.apply({{QStringLiteral("running"), true}});
    presentation.requestGuide();
    shell->pairPhone();
    EXPECT_FALSE(presentation.guide());
    EXPECT_FALSE(presentation.settings());
    EXPECT_NE(shell->mainWindow(), nullptr);
    EXPECT_EQ(host.count(QStringLiteral("openPairing")), 1);
    host.apply({{QStringLiteral("invite"), QVariantMap{{QStringLiteral("expiresIn"), 60}}}});
    shell->pairPhone();
    EXPECT_EQ(host.count(QStringLiteral("openPairing")), 1);
}

TEST_F(Shell, TheStartPauseItemReadsWhetherHostingRuns) {
    auto shell = make(true);
    shell->toggleHosting();
    host.apply({{QStringLiteral("running"), true}});
    shell->toggleHosting();
    EXPECT_EQ(host.calls(), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
}

TEST_F(Shell, QuittingClosesEverythingAndEndsHostingOnce) {
    auto shell = make(true);
    shell->openMainWindow();
    shell->quit();
    shell->quit();
    EXPECT_FALSE(shell->trayVisible());
    EXPECT_EQ(shell->mainWindow(), nullptr);
    EXPECT_EQ(host.count(QStringLiteral("shutdown")), 1);
    // Nothing opens while the application goes.
    shell->openMainWindow();
    EXPECT_EQ(shell->mainWindow(), nullptr);
    host.completeShutdown();
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace halvorine::ui
