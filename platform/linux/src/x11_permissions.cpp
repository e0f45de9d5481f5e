#include "halvorine/platform/x11_permissions.hpp"

#include "x11_display.hpp"

#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

namespace halvorine {

bool X11Permissions::screenAllowed() {
    const auto display = x11::open(options_.display);
    return display && XShmQueryExtension(display.get());
}

bool X11Permissions::inputAllowed() {
    const auto display = x11::open(options_.display);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return display && XTestQueryExtension(display.get(), &event, &error, &major, &minor);
}

} // namespace halvorine
