#include "halvorine/ui/shared/window_close_requests.hpp"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace halvorine::ui {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QWindow* windowOf(xcb_window_t id) {
    for (QWindow* window : QGuiApplication::allWindows()) {
        // winId() would make a native window for one that has none.
        if (window->handle() != nullptr && window->winId() == WId(id)) {
            return window;
        }
    }
    return nullptr;
}

QWindow* above(const QWindow* window) {
    return window->parent() != nullptr ? window->parent() : window->transientParent();
}

// Whether a visible modal window keeps `window` from taking input, by the
// rule Qt applies.
bool blocked(const QWindow* window) {
    for (const QWindow* modal : QGuiApplication::allWindows()) {
        if (modal == window || !modal->isVisible() || modal->modality() == Qt::NonModal) {
            continue;
        }
        if (modal->modality() == Qt::ApplicationModal) {
            return true;
        }
        for (const QWindow* owner = above(modal); owner != nullptr; owner = above(owner)) {
            if (owner == window) {
                return true;
            }
        }
    }
    return false;
}

class CloseRequestFilter : public QAbstractNativeEventFilter {
  public:
    CloseRequestFilter(xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : protocols_(protocols), deleteWindow_(deleteWindow) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->format != 32 || client->type != protocols_ || client->data.data32[0] != deleteWindow_) {
            return false;
        }
        QWindow* window = windowOf(client->window);
        if (window == nullptr || !blocked(window)) {
            return false;
        }
        // Closed from the event loop, not from inside the platform's event
        // dispatch: closing may delete the window.
        QMetaObject::invokeMethod(
            window,
            [window = QPointer<QWindow>(window)] {
                if (window) {
                    window->close();
                }
            },
            Qt::QueuedConnection);
        return true;
    }

  private:
    xcb_atom_t protocols_;
    xcb_atom_t deleteWindow_;
};

} // namespace

void installBlockedCloseRequests() {
    static bool installed = false;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (installed || application == nullptr) {
        return;
    }
    installed = true;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    // Lives as long as the process: the application keeps a pointer to it.
    static CloseRequestFilter filter(internAtom(x11->connection(), "WM_PROTOCOLS"),
                                     internAtom(x11->connection(), "WM_DELETE_WINDOW"));
    application->installNativeEventFilter(&filter);
}

} // namespace halvorine::ui
