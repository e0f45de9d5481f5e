#pragma once

// What the tests do to an X server directly, kept apart from them: Xlib's
// macros (None, Bool, Status) break GoogleTest's headers.

#include <string>

namespace halvorine {

// Locks the core keyboard to XKB group `group`, as a desktop's layout
// switcher does; false when the server cannot be reached.
bool lockKeyboardGroup(const std::string& display, unsigned group);

// Moves the pointer to (x, y) on the root window, the way an application
// does (warp) or the way a device does (XTest motion), and waits until the
// server has done it; false when the server cannot be reached.
enum class PointerMove { warp, xtestMotion };
bool movePointer(const std::string& display, PointerMove how, int x, int y);

} // namespace halvorine
