// A new user's first launch of the application, on an X server of the
// test's own with the real engine: the setup wizard, stepped through with
// the Return key, gets the host ready and shows a QR code that zbarimg reads
// and halvorine-phone pairs with; "Get Started" then gives the main window,
// which lists that phone as the control device. An invitation opened from
// the tray while the wizard shows is not the wizard's to close.
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "halvorine/runtime/host_runtime.hpp"
#include "halvorine/ui/host/host_controller_engine.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/host/host_setup_flow.hpp"
#include "halvorine/ui/host/host_setup_progress.hpp"
#include "halvorine/ui/host/host_shell.hpp"
#include "halvorine/ui/shared/application_style.hpp"
#include "host_window_side.hpp"
#include "temporary_folder.hpp"
#include "xvfb.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace halvorine::ui {
namespace {

// Runs the GUI until `done` holds; false after 30 seconds.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item == nullptr) {
        return nullptr;
    }
    if (item->objectName() == name && item->isVisible()) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Every text shown under `item`.
void shownTexts(QQuickItem* item, QStringList& texts) {
    if (!item->isVisible()) {
        return;
    }
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty()) {
        texts << text.toString();
    }
    for (QQuickItem* child : item->childItems()) {
        shownTexts(child, texts);
    }
}

// What a program printed, after it ended.
struct Finished {
    int code = -1;
    QString out;
    QString err;
};

// Runs a program while the GUI goes on.
Finished run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Finished result;
    if (!process.waitForStarted() ||
        !runUntil([&] { return process.state() == QProcess::NotRunning || process.waitForFinished(0); })) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.code = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

TEST(SetupWizardE2E, ANewUserStepsThroughWithReturnAndPairsFromTheQRCode) {
    if (!std::getenv("HALVORINE_IN_NETNS") || !std::getenv("HALVORINE_SECRET_SERVICE")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    // A new user: no settings file, no paired phone.
    TemporaryFolder home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    {
        SecretServiceStore store;
        VemoKeychain::save(store, HostRegistration(Uuid::random(), {}), VemoKeychain::hostAccount);
    }
    Xvfb display("1280x800x24");
    ASSERT_FALSE(display.display().empty());
    ::setenv("DISPLAY", display.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "halvorine-setup-e2e";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    halvorine::ui::useApplicationStyle();
    QApplication::setQuitOnLastWindowClosed(false);

    HostRuntime runtime({.sessionPort = 0});
    HostWindowSide side(runtime);
    EngineHostController& controller = side.controller;
    HostShell shell(controller, side.presentation, side.settings, side.engine,
                    {.trayAvailable = [] { return false; }});
    shell.openMainWindow();
    QQuickWindow* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runUntil([&] { return window->isExposed(); }));
    window->requestActivate();
    runUntil([&] { return window->isActive(); });

    auto* progress = window->findChild<HostSetupProgress*>();
    ASSERT_NE(progress, nullptr);
    auto item = [&](const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); };
    // Which face of the window is up.
    auto showing = [&](const char* face) {
        QQuickItem* loader = item(face);
        return loader != nullptr && loader->property("active").toBool();
    };
    ASSERT_TRUE(showing("wizardFace")) << "the first launch shows the wizard";
    EXPECT_EQ(progress->step(), HostSetupStep::screen);
    auto* flow = window->findChild<HostSetupFlow*>();
    ASSERT_NE(flow, nullptr);

    // Screen, input, preferences: each Return moves on once the controller
    // has answered.
    for (HostSetupStep next : {HostSetupStep::input, HostSetupStep::preferences, HostSetupStep::connection}) {
        ASSERT_TRUE(runUntil([&] {
            return flow->footerEnabled() && flow->actionTitle() == QStringLiteral("Continue");
        })) << "step "
            << int(progress->step()) << ": " << flow->actionTitle().toStdString() << " "
            << controller.error().toStdString();
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return progress->step() == next; })) << controller.error().toStdString();
    }

    // The host starts and the wizard opens its own invitation.
    ASSERT_TRUE(runUntil([&] { return flow->connectionSection() == HostSetupConnectionSection::qrCode; }))
        << controller.error().toStdString();
    EXPECT_TRUE(controller.running());
    EXPECT_TRUE(flow->ownsInvite());
    EXPECT_EQ(flow->actionTitle(), QStringLiteral("Connect Later"));
    // What the screen shows is the link, once the page has faded in.
    const QString shot = QString::fromStdString((home.path() / "wizard.png").string());
    Finished decoded;
    runUntil([&] {
        if (!window->grabWindow().save(shot)) {
            return false;
        }
        decoded = run(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), shot});
        return decoded.code == 0;
    });
    ASSERT_EQ(decoded.code, 0) << decoded.err.toStdString();
    const QString link = controller.inviteLink();
    EXPECT_TRUE(decoded.out.trimmed() == link) << "the QR code holds the invitation's link";

    const QString state = QString::fromStdString((home.path() / "phone.json").string());
    const Finished paired = run(QStringLiteral(HALVORINE_PHONE),
                                {QStringLiteral("pair"), decoded.out.trimmed(), QStringLiteral("--state"),
                                 state, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                 QStringLiteral("--name"), QStringLiteral("Wizard Phone")});
    ASSERT_EQ(paired.code, 0) << paired.err.toStdString();
    ASSERT_TRUE(runUntil([&] { return controller.devices().size() == 1 && !controller.hasInvite(); }));
    ASSERT_TRUE(runUntil([&] { return flow->actionTitle() == QStringLiteral("Get Started"); }));
    EXPECT_EQ(flow->connectionSection(), HostSetupConnectionSection::paired);

    // The tray's "Pair an iPhone…" while the page shows: Back leaves that
    // invitation open.
    shell.pairPhone();
    ASSERT_TRUE(runUntil([&] { return controller.hasInvite(); })) << controller.error().toStdString();
    const QString trayInvite = controller.inviteSessionID();
    EXPECT_FALSE(flow->ownsInvite());
    QQuickItem* back = item("back");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    ASSERT_TRUE(runUntil([&] { return progress->step() == HostSetupStep::preferences; }));
    // A call posted after Back has come back: anything Back asked of the
    // engine is done by now.
    bool answered = false;
    controller.refreshPermissions([&] { answered = true; });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    EXPECT_TRUE(controller.hasInvite() && controller.inviteSessionID() == trayInvite);

    // Forward again and finish.
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return progress->step() == HostSetupStep::connection; }));
    ASSERT_TRUE(runUntil(
        [&] { return flow->footerEnabled() && flow->actionTitle() == QStringLiteral("Get Started"); }));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return showing("hostFace"); })) << "the main window replaces the wizard";
    EXPECT_TRUE(progress->completed());
    EXPECT_FALSE(showing("wizardFace"));
    QStringList texts;
    ASSERT_TRUE(runUntil([&] {
        texts.clear();
        shownTexts(window->contentItem(), texts);
        return texts.contains(QStringLiteral("Wizard Phone"));
    })) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(QString::fromStdString(L("Control device · View & control"))))
        << texts.join(QStringLiteral(" | ")).toStdString();

    bool finished = false;
    QObject::connect(&shell, &HostShell::finished, [&] { finished = true; });
    shell.quit();
    runUntil([&] { return finished; });
    runtime.stop(finished);
    runtime.wait();
}

} // namespace
} // namespace halvorine::ui
