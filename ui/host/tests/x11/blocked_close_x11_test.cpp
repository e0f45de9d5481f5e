// The window manager's close button on a window that an open sheet keeps
// modal: the request reaches the window, which takes its sheet down and
// closes. Runs on the test services' X display, where the request travels
// as a window manager sends it.
#include "halvorine/ui/shared/shared_look.hpp"
#include "halvorine/ui/shared/ui_settings.hpp"
#include "x11_application.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace halvorine::ui {
namespace {

// WM_DELETE_WINDOW for `window`, as a window manager sends it: through the
// X server, which hands it to the client that made the window. Sent on the
// application's own connection, which needs no second one to the display.
void askToClose(WId window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

TEST(BlockedCloseX11, TheCloseButtonOfAWindowUnderASheetClosesBoth) {
    if (x11Application() == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    MemoryUiSettings settings;
    SharedLook look{settings};
    QQmlEngine engine;
    look.install(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Halvorine.Shared
        VemoWindow {
            id: window
            property bool sheetShown: false
            property alias sheet: sheet
            width: 300; height: 200; visible: true
            VemoSheet {
                id: sheet
                transientParent: window
                width: 200; height: 100
                visible: window.sheetShown
                onDismissed: window.sheetShown = false
                Item {}
            }
        }
    )",
                      QUrl(QStringLiteral("qrc:/test/close.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* main = qobject_cast<QQuickWindow*>(root.get());
    auto* sheet = root->property("sheet").value<QQuickWindow*>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    root->setProperty("sheetShown", true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));

    askToClose(main->winId());
    // The request travels through the X server; a minute is only a bound
    // for a lost request, never a measure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 60000));
    EXPECT_FALSE(root->property("sheetShown").toBool());
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace
} // namespace halvorine::ui
