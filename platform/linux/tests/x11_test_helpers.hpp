#pragma once

// What the tests do to an X server directly, kept apart from them: Xlib's
// macros (None, Bool, Status) break GoogleTest's headers.

#include <string>

namespace halvorine {

// Locks the core keyboard to XKB group `group`, as a desktop's layout
// switcher does; false when the server cannot be reached.
bool lockKeyboardGroup(const std::string& display, unsigned group);

} // namespace halvorine
