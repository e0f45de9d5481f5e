#pragma once

#include "halvorine/core/input/system_key.hpp"
#include "halvorine/engine/ports/input_event_poster.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

// What the XTEST poster knows of keys without asking the server: the keysyms
// it types and presses, the server's keyboard mapping as read at one moment,
// and which keys of the modifier mapping it presses the modifiers on.
namespace halvorine::xtest {

// X key codes are Linux key codes moved up by 8, the codes below 8 being
// reserved by the protocol.
inline constexpr int keyCodeOffset = 8;
inline constexpr xcb_keysym_t noSymbol = 0;

// The keysym a system key is pressed by; none for those without a key on
// Linux.
std::optional<xcb_keysym_t> keysymOf(SystemKey key);

// The keysyms that type one character, one per scalar. Line breaks, tabs and
// the like are the keys that make them; other control characters have no
// key and are left out.
std::vector<xcb_keysym_t> keysymsOf(std::string_view character);

// The server's keyboard mapping, as read at one moment.
struct Keymap {
    xcb_keycode_t first = 0;
    std::uint8_t perKey = 0;
    std::vector<xcb_keysym_t> keysyms;

    std::span<xcb_keysym_t> of(xcb_keycode_t code);
    std::span<const xcb_keysym_t> of(xcb_keycode_t code) const;
    bool has(xcb_keycode_t code) const;
    bool empty(xcb_keycode_t code) const;
    // Whether the key still types only `keysym`, as we bound it. The server
    // keeps its keyboard in another form and shows us the binding spread
    // over more of the key's places than we wrote.
    bool holds(xcb_keycode_t code, xcb_keysym_t keysym) const;
};

// What a spare key code is bound to: the keysym on both levels of the first
// group, so that a shift held on a real keyboard changes nothing.
std::vector<xcb_keysym_t> bindingOf(xcb_keysym_t keysym, std::uint8_t perKey);

// The server's modifier mapping: for each of the eight modifiers (Shift,
// Lock, Control, Mod1 … Mod5), the key codes that set it.
using ModifierRows = std::vector<std::vector<xcb_keycode_t>>;

// Every key code of the modifier mapping.
std::vector<xcb_keycode_t> keysOf(const ModifierRows& rows);

// The modifiers the poster presses: the engine's four (by the same
// numbers as Modifier), and those a desktop's shortcut may hold besides.
enum class ModifierKey : std::uint8_t { control, option, shift, command, super, hyper, meta };
inline constexpr std::size_t modifierKeyCount = 7;
constexpr ModifierKey modifierKeyOf(Modifier m) {
    return static_cast<ModifierKey>(m);
}

// By ModifierKey: the key each modifier is pressed on.
using ModifierKeys = std::array<std::optional<xcb_keycode_t>, modifierKeyCount>;

// For each modifier, a key of the modifier mapping that makes the first of
// its keysyms (on the key's first level); none when no key does. Command
// and control on a key making Control_L or Control_R in the Control row
// (command preferring the right one, control the left one), option on an
// Alt or Meta key in Mod1, shift on a Shift key; super, hyper and meta on a
// key of theirs in any of Mod1 to Mod5, Mod4 first.
ModifierKeys modifierKeysOf(const ModifierRows& rows, const Keymap& map);

// A key combination as a desktop names it: a keysym and the modifiers held
// around it, in the order they are pressed.
struct Shortcut {
    xcb_keysym_t keysym = noSymbol;
    std::vector<ModifierKey> modifiers;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Reads an accelerator in the notation of GTK and GNOME's settings:
// modifiers in angle brackets, any case ("<Super>", "<Control>", "<Ctrl>",
// "<Primary>" for Control, "<Alt>" and "<Mod1>", "<Mod4>" for Super,
// "<Shift>", "<Hyper>", "<Meta>"), then a keysym's name ("space",
// "XF86Keyboard", or "Keyboard" for it). None when it names no key ("",
// "disabled"), or a modifier or key that cannot be pressed by name (a key
// code, "<Mod3>").
std::optional<Shortcut> parseAccelerator(std::string_view accelerator);

// What the phone's input-source key presses: the first of the desktop's
// accelerators for it that names a key and whose modifiers have keys;
// Control-Space where there is none.
Shortcut inputSourceShortcutOf(const std::vector<std::string>& accelerators, const ModifierKeys& keys);

} // namespace halvorine::xtest
