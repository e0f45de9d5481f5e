#include "x11_test_helpers.hpp"

#include "x11_display.hpp"

#include <X11/XKBlib.h>

namespace halvorine {

bool lockKeyboardGroup(const std::string& display, unsigned group) {
    const auto connection = x11::open(display);
    if (!connection || !XkbLockGroup(connection.get(), XkbUseCoreKbd, group)) {
        return false;
    }
    XSync(connection.get(), False);
    return true;
}

} // namespace halvorine
