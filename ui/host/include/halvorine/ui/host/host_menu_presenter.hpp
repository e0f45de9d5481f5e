#pragma once

#include <QString>
#include <vector>

namespace halvorine::ui {

class HostController;

// One line of the tray menu, as the rules decide it from the controller's
// state. Texts are final (looked up, names as they are); whoever draws them
// in a widget menu doubles "&" there.
struct HostMenuEntry {
    enum class Kind {
        // Information: not an action, drawn disabled.
        line,
        // A section's heading.
        heading,
        action,
        separator,
        // A submenu of options, exactly one of them checked.
        choice,
    };
    Kind kind = Kind::line;
    // What an action does, or the option's raw value in a choice:
    // "review", "startPause", "pair", "open", "settings", "guide", "quit";
    // a choice's own command is "videoQuality" or "powerPolicy".
    QString command;
    QString text;
    // The product's symbol name; empty for none.
    QString symbol;
    bool enabled = true;
    bool checked = false;
    std::vector<HostMenuEntry> options;

    friend bool operator==(const HostMenuEntry&, const HostMenuEntry&) = default;
};

// The tray menu, top to bottom, for the controller's current state.
std::vector<HostMenuEntry> hostMenuEntries(const HostController& host);

// The tray icon's tooltip: "Halvorine: <status>", the menu's state line.
QString hostMenuToolTip(const HostController& host);

} // namespace halvorine::ui
