#include "halvorine/ui/host/capture_exclusion.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <cstdlib>
#include <xcb/xcb.h>

namespace halvorine::ui {

CaptureExclusion::CaptureExclusion(QByteArray property, QObject* parent)
    : QObject(parent), property_(std::move(property)) {
    QCoreApplication::instance()->installEventFilter(this);
}

void CaptureExclusion::mark(QWindow& window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr || window.handle() == nullptr) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    if (atom_ == 0) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection,
                                  xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(property_.size()),
                                                  property_.constData()),
                                  nullptr);
        if (reply == nullptr) {
            return;
        }
        atom_ = reply->atom;
        std::free(reply);
    }
    // On Qt's own connection, so the request is ahead of the window's map.
    const std::uint32_t one = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), atom_,
                        XCB_ATOM_CARDINAL, 32, 1, &one);
    xcb_flush(connection);
}

bool CaptureExclusion::eventFilter(QObject* watched, QEvent* event) {
    // Both come before the window is mapped: the X window's creation, and
    // every show (a window may get a new X window when it is shown again).
    const bool created = event->type() == QEvent::PlatformSurface &&
                         static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                             QPlatformSurfaceEvent::SurfaceCreated;
    if ((created || event->type() == QEvent::Show) && watched->isWindowType()) {
        mark(*static_cast<QWindow*>(watched));
    }
    return false;
}

} // namespace halvorine::ui
