#include "halvorine/platform/desktop_shortcuts.hpp"

#include "halvorine/platform/gsettings_desktop_shortcuts.hpp"
#include "halvorine/platform/kde_desktop_shortcuts.hpp"

#include <cstdlib>

namespace halvorine {
namespace {

bool lists(std::string_view desktops, std::string_view desktop) {
    while (!desktops.empty()) {
        const std::size_t colon = desktops.find(':');
        if (desktops.substr(0, colon) == desktop) {
            return true;
        }
        desktops.remove_prefix(colon == std::string_view::npos ? desktops.size() : colon + 1);
    }
    return false;
}

} // namespace

std::shared_ptr<DesktopShortcuts> sessionDesktopShortcuts(std::string_view desktops) {
    if (lists(desktops, "GNOME")) {
        return std::make_shared<GSettingsDesktopShortcuts>();
    }
    if (lists(desktops, "KDE")) {
        return std::make_shared<KdeDesktopShortcuts>();
    }
    return nullptr;
}

std::shared_ptr<DesktopShortcuts> sessionDesktopShortcuts() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    return sessionDesktopShortcuts(desktops ? desktops : "");
}

} // namespace halvorine
