#include "halvorine/platform/x11_permissions.hpp"

#include "x11_display.hpp"

#include <xcb/shm.h>
#include <xcb/xtest.h>

namespace halvorine {

DesktopSession X11Permissions::session() {
    return x11::waylandSession() ? DesktopSession::wayland : DesktopSession::x11;
}

bool X11Permissions::screenAllowed() {
    if (session() != DesktopSession::x11) {
        return false;
    }
    xcb_screen_t* screen = nullptr;
    const auto connection = x11::connect(options_.display, &screen);
    if (!connection) {
        return false;
    }
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    return extension && extension->present &&
           x11::reply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)) != nullptr;
}

bool X11Permissions::inputAllowed() {
    if (session() != DesktopSession::x11) {
        return false;
    }
    xcb_screen_t* screen = nullptr;
    const auto connection = x11::connect(options_.display, &screen);
    if (!connection) {
        return false;
    }
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
    return extension && extension->present &&
           x11::reply(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr)) != nullptr;
}

} // namespace halvorine
