#include "halvorine/platform/kde_desktop_shortcuts.hpp"

#include "config_home.hpp"

#include <fstream>
#include <string_view>
#include <utility>

namespace halvorine {
namespace {

constexpr std::string_view switcherGroup = "[KDE Keyboard Layout Switcher]";
constexpr std::string_view nextLayoutKey = "Switch to Next Keyboard Layout";

// "Meta+Alt+K" as "<Super><Alt>K"; a modifier of Qt's that has no name in
// GTK's notation is kept as written, for the accelerator's reader to refuse.
std::string accelerator(std::string_view sequence) {
    std::string result;
    for (std::size_t plus = sequence.find('+'); plus != std::string_view::npos && plus + 1 < sequence.size();
         plus = sequence.find('+')) {
        const std::string_view modifier = sequence.substr(0, plus);
        result += "<";
        result += modifier == "Meta" ? "Super" : modifier == "Ctrl" ? "Control" : modifier;
        result += ">";
        sequence.remove_prefix(plus + 1);
    }
    return result + std::string(sequence);
}

} // namespace

KdeDesktopShortcuts::KdeDesktopShortcuts() : KdeDesktopShortcuts(configHome() / "kglobalshortcutsrc") {}

KdeDesktopShortcuts::KdeDesktopShortcuts(std::filesystem::path file) : file_(std::move(file)) {}

// An entry reads "current,default,description"; the current shortcuts are
// separated by tabs, which the file writes as "\t", and "none" is none.
std::vector<std::string> KdeDesktopShortcuts::inputSourceSwitch() {
    std::ifstream file(file_);
    std::vector<std::string> accelerators;
    bool inGroup = false;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with('[')) {
            inGroup = line == switcherGroup;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos ||
            std::string_view(line).substr(0, equals) != nextLayoutKey) {
            continue;
        }
        std::string_view current = std::string_view(line).substr(equals + 1);
        current = current.substr(0, current.find(','));
        while (!current.empty()) {
            const std::size_t tab = current.find("\\t");
            const std::string_view sequence = current.substr(0, tab);
            if (!sequence.empty() && sequence != "none") {
                accelerators.push_back(accelerator(sequence));
            }
            current.remove_prefix(tab == std::string_view::npos ? current.size() : tab + 2);
        }
    }
    return accelerators;
}

} // namespace halvorine
