#pragma once

#include "halvorine/platform/desktop_shortcuts.hpp"

#include <string>
#include <vector>

typedef struct _GSettingsBackend GSettingsBackend;

namespace halvorine {

// GNOME's shortcuts, as its window manager reads them: the key
// switch-input-source of org.gnome.desktop.wm.keybindings. They count in a
// GNOME session only (another desktop may have the same settings installed
// and grab other keys); where the schema is not installed or does not have
// the key, the desktop says nothing.
class GSettingsDesktopShortcuts : public DesktopShortcuts {
  public:
    // `desktops`: the session's desktops as XDG_CURRENT_DESKTOP lists them
    // ("ubuntu:GNOME"). `backend`: where the settings are read (tests give
    // one in memory); the system's own when null.
    explicit GSettingsDesktopShortcuts(std::string desktops = currentDesktops(),
                                       GSettingsBackend* backend = nullptr);
    ~GSettingsDesktopShortcuts() override;
    GSettingsDesktopShortcuts(const GSettingsDesktopShortcuts&) = delete;
    GSettingsDesktopShortcuts& operator=(const GSettingsDesktopShortcuts&) = delete;

    std::vector<std::string> inputSourceSwitch() override;

    // $XDG_CURRENT_DESKTOP, or nothing.
    static std::string currentDesktops();

  private:
    bool gnome_;
    GSettingsBackend* backend_;
};

} // namespace halvorine
