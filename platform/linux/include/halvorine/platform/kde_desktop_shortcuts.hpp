#pragma once

#include "halvorine/platform/desktop_shortcuts.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace halvorine {

// KDE's global shortcuts, as its shortcut service keeps them in
// kglobalshortcutsrc: the layout switcher's "Switch to Next Keyboard
// Layout", written in Qt's notation ("Meta+Alt+K", Meta being the Super
// key). Read again each time it is asked; a file or an entry that is not
// there says nothing.
class KdeDesktopShortcuts : public DesktopShortcuts {
  public:
    // The user's kglobalshortcutsrc, in $XDG_CONFIG_HOME or ~/.config.
    KdeDesktopShortcuts();
    explicit KdeDesktopShortcuts(std::filesystem::path file);

    std::vector<std::string> inputSourceSwitch() override;

  private:
    std::filesystem::path file_;
};

} // namespace halvorine
