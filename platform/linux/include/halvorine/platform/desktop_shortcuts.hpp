#pragma once

#include <string>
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

} // namespace halvorine
