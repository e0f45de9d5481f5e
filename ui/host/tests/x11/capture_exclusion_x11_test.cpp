// Every kind of window the application shows carries the capture's exclusion
// property once it is on screen: main window, sheet, menu. Runs on
// the test services' X display.
#include "halvorine/ui/host/capture_exclusion.hpp"
#include "x11_application.hpp"

#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace halvorine::ui {
namespace {

// The platform's name for it; the application's own process test checks
// that the program passes the capture's constant.
constexpr const char* property = "_HALVORINE_CAPTURE_EXCLUDED";

// Whether the window's X window holds the property, read on a connection of
// our own as the capture reads it.
bool excluded(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto atom = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, std::uint16_t(strlen(property)), property), nullptr),
        &std::free);
    bool found = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        const auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
            xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, xcb_window_t(window), atom->atom, XCB_ATOM_ANY, 0, 1),
                nullptr),
            &std::free);
        found = reply && reply->type == XCB_ATOM_CARDINAL &&
                xcb_get_property_value_length(reply.get()) == 4 &&
                *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) == 1;
    }
    xcb_disconnect(connection);
    return found;
}

TEST(CaptureExclusionX11, EveryKindOfWindowIsMarked) {
    if (x11Application() == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    CaptureExclusion exclusion{QByteArray(property)};

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        Window {
            property alias sheet: sheet
            width: 300; height: 200; visible: true
            Window {
                id: sheet
                transientParent: parent
                flags: Qt.Dialog
                modality: Qt.WindowModal
                width: 200; height: 100
            }
        }
    )",
                      QUrl(QStringLiteral("qrc:/test/windows.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* main = qobject_cast<QQuickWindow*>(root.get());
    auto* sheet = root->property("sheet").value<QQuickWindow*>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));

    QMenu menu;
    menu.addAction(QStringLiteral("Open Halvorine"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.windowHandle()));

    EXPECT_TRUE(excluded(main->winId()));
    EXPECT_TRUE(excluded(sheet->winId()));
    EXPECT_TRUE(excluded(menu.windowHandle()->winId()));

    // Hidden and shown again, a window keeps it.
    sheet->hide();
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(excluded(sheet->winId()));
}

} // namespace
} // namespace halvorine::ui
