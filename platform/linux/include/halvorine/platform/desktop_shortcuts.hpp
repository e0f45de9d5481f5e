#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {

// Where the desktop says which keys do what it does itself.
class DesktopShortcuts {
  public:
    virtual ~DesktopShortcuts() = default;

    // The keys that select the next input source, as accelerators in the
    // notation of GTK and GNOME's settings ("<Super>space"), the first
    // preferred; empty when the desktop does not say. Asked on the input
    // poster's thread, each time the phone's key for it is pressed, so a
    // change counts at once.
    virtual std::vector<std::string> inputSourceSwitch() = 0;
};

// The shortcuts of the session's desktop, by `desktops` as
// XDG_CURRENT_DESKTOP lists them ("ubuntu:GNOME"): GNOME's settings in a
// GNOME session, KDE's global shortcuts in a KDE one; null for other
// desktops, which keep their shortcuts where no one else reads them. Only
// the session's own count: the settings of another desktop installed beside
// it name keys that desktop would grab, not this one.
std::shared_ptr<DesktopShortcuts> sessionDesktopShortcuts(std::string_view desktops);

// The same for this process's session ($XDG_CURRENT_DESKTOP).
std::shared_ptr<DesktopShortcuts> sessionDesktopShortcuts();

} // namespace halvorine
