#pragma once

#include <X11/Xlib.h>
#include <memory>
#include <mutex>
#include <string>

namespace halvorine::x11 {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

namespace detail {

// Xlib's own handler for a lost connection ends the process, whoever's
// connection it was; the per-connection exit handler only gets its say when
// this one returns.
inline int ignoreLostConnection(Display*) {
    return 0;
}

inline void carryOn(Display*, void*) {}

} // namespace detail

// An Xlib connection of its own to the X server called `name` ($DISPLAY
// when empty), for what the tests do to their servers; null when it cannot
// be opened. Losing the server once it is open makes the calls fail instead
// of ending the process.
inline DisplayHandle open(const std::string& name) {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetIOErrorHandler(detail::ignoreLostConnection); });
    DisplayHandle display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (display) {
        XSetIOErrorExitHandler(display.get(), detail::carryOn, nullptr);
    }
    return display;
}

} // namespace halvorine::x11
