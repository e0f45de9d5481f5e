// The main window over the real engine, inside the private test services, as
// a person pairs a first iPhone: Start Connections, the QR code, a phone that
// reads the code off a screenshot of the window, and the new phone in the
// window's list as the control device. The link is compared, never printed.
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "halvorine/runtime/host_runtime.hpp"
#include "halvorine/ui/host/host_controller_engine.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/shared/application_style.hpp"
#include "host_window_side.hpp"
#include "xvfb.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace halvorine {
namespace {

using ui::EngineHostController;
using ui::HostPresentation;
using ui::HostWindowSide;

// The window as the application shows it: HostView filling it.
constexpr const char* windowQml = R"(
import QtQuick
import Halvorine.Shared
import Halvorine.Host

VemoWindow {
    id: window
    required property HostController host
    required property HostPresentation presentation
    width: 820
    height: 610
    visible: true
    HostView {
        anchors.fill: parent
        host: window.host
        presentation: window.presentation
    }
}
)";

// Runs the event loop until `done` or the time is up.
bool waitFor(const std::function<bool()>& done, int seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QQuickItem* item(QQuickWindow& window, const char* name) {
    return window.findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Clicks the item named `name` as a user would, once it can be clicked, until
// a click lands on it, then waits for `done`. Layouts place their items at
// the next frame, so on a busy machine a click right after a state change can
// land where the button was before. A click that landed is never repeated:
// the second would ask again while the first is still under way (a new
// invitation in place of the one being prepared, a pause after a start).
bool clickUntil(QQuickWindow& window, const char* name, const std::function<bool()>& done, int seconds) {
    const bool landed = waitFor(
        [&] {
            QQuickItem* target = item(window, name);
            if (target == nullptr || !target->isEnabled() || !target->isVisible()) {
                return false;
            }
            // The click is delivered before mouseClick returns.
            QSignalSpy clicked(target, SIGNAL(clicked()));
            const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
            return clicked.count() > 0;
        },
        seconds);
    return landed && waitFor(done, seconds);
}

// What zbarimg reads in an image file.
QString decoded(const QString& path) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST(WindowPairing, APhonePairedFromTheWindowsQrCodeBecomesTheControlDevice) {
    if (!std::getenv("HALVORINE_IN_NETNS")) {
        GTEST_SKIP() << "needs scripts/test-services";
    }
    // The screen to share, and the desktop the window shows on.
    Xvfb display("1280x800x24");
    ASSERT_FALSE(display.display().empty());
    ::setenv("DISPLAY", display.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::signal(SIGPIPE, SIG_IGN);

    // A computer that has paired no phone yet and was never told to take
    // connections: settings of its own, since other tests of the run leave
    // theirs in the shared folder, and one left with connections on made
    // the window resume them, so the click meant to start them paused them.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ::setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    SecretServiceStore store;
    VemoKeychain::save(store, HostRegistration(Uuid::random(), {}), VemoKeychain::hostAccount);

    int argc = 1;
    char name[] = "e2e_window_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    halvorine::ui::useApplicationStyle();

    HostRuntime runtime({.sessionPort = 0});
    {
        HostWindowSide side(runtime);
        EngineHostController& controller = side.controller;
        HostPresentation& presentation = side.presentation;
        QQmlEngine& engine = side.engine;

        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/e2e/Window.qml")));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("host"), QVariant::fromValue(static_cast<QObject*>(&controller))},
             {QStringLiteral("presentation"), QVariant::fromValue(static_cast<QObject*>(&presentation))}}));
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 20000));
        ASSERT_TRUE(waitFor([&] { return controller.hasRegistration() && !controller.busy(); }, 30));
        ASSERT_FALSE(controller.running()) << "connections resumed by themselves";

        ASSERT_TRUE(clickUntil(
            *window, "startPauseButton", [&] { return controller.running(); }, 60))
            << "status: " << controller.status().toStdString()
            << " error: " << controller.error().toStdString();

        ASSERT_TRUE(clickUntil(
            *window, "openButton", [&] { return !controller.inviteLink().isEmpty(); }, 30))
            << "pairing: " << controller.pairingMessage().toStdString()
            << " status: " << controller.status().toStdString() << " running: " << controller.running()
            << " busy: " << controller.busy();

        // What a camera would see: the window as the X server shows it.
        QTemporaryDir folder;
        const QString shot = folder.filePath(QStringLiteral("window.png"));
        QString link;
        ASSERT_TRUE(waitFor(
            [&] {
                window->screen()->grabWindow(window->winId()).save(shot);
                link = decoded(shot);
                return !link.isEmpty();
            },
            30));
        const bool sameLink = link == controller.inviteLink();
        ASSERT_TRUE(sameLink) << "the code on screen is not the open invitation's link";

        QProcess phone;
        phone.start(QStringLiteral(HALVORINE_PHONE),
                    {QStringLiteral("pair"), link, QStringLiteral("--state"),
                     folder.filePath(QStringLiteral("phone.json")), QStringLiteral("--host"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("--name"), QStringLiteral("E2E Phone")});
        ASSERT_TRUE(phone.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return phone.state() == QProcess::NotRunning; }, 60));
        EXPECT_EQ(phone.exitCode(), 0)
            << phone.readAllStandardError().replace(link.toUtf8(), "<link>").toStdString();

        // The window's list shows the new phone as the control device.
        QQuickItem* list = item(*window, "deviceList");
        ASSERT_NE(list, nullptr);
        // The list counts the phone at once and makes its row when it next
        // lays itself out.
        QQuickItem* row = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                if (list->property("count").toInt() != 1) {
                    return false;
                }
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
                return row != nullptr;
            },
            30))
            << "rows: " << list->property("count").toInt();
        const auto text = [row](const char* name) {
            auto* child = row->findChild<QQuickItem*>(QString::fromLatin1(name));
            return child == nullptr ? QString() : child->property("text").toString();
        };
        EXPECT_EQ(text("name"), QStringLiteral("E2E Phone"));
        EXPECT_EQ(text("role"), QString::fromStdString(L("Control device · View & control")));
        // Pairing closed the invitation: the card offers a new one.
        EXPECT_TRUE(waitFor([&] { return !controller.hasInvite(); }, 10));

        EXPECT_TRUE(clickUntil(
            *window, "startPauseButton", [&] { return !controller.running() && !controller.busy(); }, 30));
        made.reset();
    }
    runtime.stop();
    runtime.wait();
}

} // namespace
} // namespace halvorine
