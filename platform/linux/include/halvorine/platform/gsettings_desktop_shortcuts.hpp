#pragma once

#include "halvorine/platform/desktop_shortcuts.hpp"

#include <string>
#include <vector>

typedef struct _GSettingsBackend GSettingsBackend;

namespace halvorine {

// GNOME's shortcuts, as its window manager reads them: the key
// switch-input-source of org.gnome.desktop.wm.keybindings, read again each
// time it is asked. Where the schema is not installed or does not have the
// key, the desktop says nothing.
class GSettingsDesktopShortcuts : public DesktopShortcuts {
  public:
    // `backend`: where the settings are read (tests give one in memory);
    // the system's own when null.
    explicit GSettingsDesktopShortcuts(GSettingsBackend* backend = nullptr);
    ~GSettingsDesktopShortcuts() override;
    GSettingsDesktopShortcuts(const GSettingsDesktopShortcuts&) = delete;
    GSettingsDesktopShortcuts& operator=(const GSettingsDesktopShortcuts&) = delete;

    std::vector<std::string> inputSourceSwitch() override;

  private:
    GSettingsBackend* backend_;
};

} // namespace halvorine
