#pragma once

#include "halvorine/engine/ports/permissions.hpp"

namespace halvorine {

// What the user reads when the screen or input cannot be used, as text-table
// keys. A system with a settings page for the permissions sends the user
// there; X11 has none and nothing to grant, so its texts name what the
// display does not offer instead.
struct PermissionTexts {
    const char* inputDenied;
    const char* displaysUnreadable;
    const char* captureFailed;
};

inline const PermissionTexts& permissionTexts(Permissions& permissions) {
    static constexpr PermissionTexts settingsPage{
        .inputDenied = "Allow Halvorine to control your Mac in System Settings.",
        .displaysUnreadable = "Allow screen recording for Halvorine in System Settings, then reopen the app.",
        .captureFailed = "Check the screen recording permission on your Mac.",
    };
    static constexpr PermissionTexts x11{
        .inputDenied = "Input control needs an X11 display that offers the XTEST extension; this one does "
                       "not. Log in to an X11 (Xorg) session whose X server has XTEST.",
        .displaysUnreadable =
            "Could not open the X display to share the screen. Check that Halvorine runs in an "
            "X11 session, then reopen the app.",
        .captureFailed = "Could not record the screen. Check that the X display offers the MIT-SHM (XShm) "
                         "extension, then reconnect.",
    };
    return permissions.hasSettingsPage() ? settingsPage : x11;
}

} // namespace halvorine
