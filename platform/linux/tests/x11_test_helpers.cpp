#include "x11_test_helpers.hpp"

#include "xlib_display.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

namespace halvorine {

bool lockKeyboardGroup(const std::string& display, unsigned group) {
    const auto connection = x11::open(display);
    if (!connection || !XkbLockGroup(connection.get(), XkbUseCoreKbd, group)) {
        return false;
    }
    XSync(connection.get(), False);
    return true;
}

bool movePointer(const std::string& display, PointerMove how, int x, int y) {
    const auto connection = x11::open(display);
    if (!connection) {
        return false;
    }
    Display* d = connection.get();
    if (how == PointerMove::warp) {
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    } else if (!XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime)) {
        return false;
    }
    XSync(d, False);
    return true;
}

} // namespace halvorine
