#include "xtest_keys.hpp"

#include "halvorine/core/base/unicode.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

// Last: its macros (None, Bool) would rename what follows.
#include <X11/Xlib.h>

namespace halvorine::xtest {

std::optional<xcb_keysym_t> keysymOf(SystemKey key) {
    switch (key) {
    case SystemKey::brightnessDown:
        return XF86XK_MonBrightnessDown;
    case SystemKey::brightnessUp:
        return XF86XK_MonBrightnessUp;
    case SystemKey::previous:
        return XF86XK_AudioPrev;
    case SystemKey::playPause:
        return XF86XK_AudioPlay;
    case SystemKey::next:
        return XF86XK_AudioNext;
    case SystemKey::mute:
        return XF86XK_AudioMute;
    case SystemKey::volumeDown:
        return XF86XK_AudioLowerVolume;
    case SystemKey::volumeUp:
        return XF86XK_AudioRaiseVolume;
    case SystemKey::missionControl:
    case SystemKey::spotlight:
    case SystemKey::dictation:
    case SystemKey::focus:
        break;
    }
    return std::nullopt;
}

std::vector<xcb_keysym_t> keysymsOf(std::string_view character) {
    if (character == "\r\n") {
        return {XK_Return};
    }
    std::vector<xcb_keysym_t> keysyms;
    for (const char32_t c : unicode::scalars(character)) {
        switch (c) {
        case U'\b':
            keysyms.push_back(XK_BackSpace);
            continue;
        case U'\t':
            keysyms.push_back(XK_Tab);
            continue;
        case U'\n':
        case U'\r':
            keysyms.push_back(XK_Return);
            continue;
        case U'\x1b':
            keysyms.push_back(XK_Escape);
            continue;
        case U'\x7f':
            keysyms.push_back(XK_Delete);
            continue;
        default:
            break;
        }
        if (c < 0x20 || (c >= 0x80 && c < 0xa0)) {
            continue;
        }
        // Latin-1 has keysyms of the same number; everything else has the
        // Unicode keysyms.
        keysyms.push_back(c < 0x100 ? static_cast<xcb_keysym_t>(c)
                                    : 0x01000000u | static_cast<xcb_keysym_t>(c));
    }
    return keysyms;
}

std::span<xcb_keysym_t> Keymap::of(xcb_keycode_t code) {
    return std::span(keysyms).subspan(static_cast<std::size_t>(code - first) * perKey, perKey);
}

std::span<const xcb_keysym_t> Keymap::of(xcb_keycode_t code) const {
    return std::span(keysyms).subspan(static_cast<std::size_t>(code - first) * perKey, perKey);
}

bool Keymap::has(xcb_keycode_t code) const {
    return code >= first && static_cast<std::size_t>(code - first + 1) * perKey <= keysyms.size();
}

bool Keymap::empty(xcb_keycode_t code) const {
    const auto syms = of(code);
    return std::all_of(syms.begin(), syms.end(), [](xcb_keysym_t s) { return s == noSymbol; });
}

bool Keymap::holds(xcb_keycode_t code, xcb_keysym_t keysym) const {
    if (!has(code)) {
        return false;
    }
    const auto syms = of(code);
    return syms[0] == keysym && std::all_of(syms.begin(), syms.end(), [keysym](xcb_keysym_t s) {
               return s == keysym || s == noSymbol;
           });
}

std::vector<xcb_keysym_t> bindingOf(xcb_keysym_t keysym, std::uint8_t perKey) {
    std::vector<xcb_keysym_t> syms(perKey, noSymbol);
    for (std::size_t i = 0; i < std::min<std::size_t>(2, syms.size()); ++i) {
        syms[i] = keysym;
    }
    return syms;
}

std::vector<xcb_keycode_t> keysOf(const ModifierRows& rows) {
    std::vector<xcb_keycode_t> all;
    for (const auto& row : rows) {
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

ModifierKeys modifierKeysOf(const ModifierRows& rows, const Keymap& map) {
    auto pick = [&](std::size_t row, std::initializer_list<xcb_keysym_t> wanted) {
        for (const xcb_keysym_t keysym : wanted) {
            for (const xcb_keycode_t code : rows[row]) {
                if (map.has(code) && map.of(code)[0] == keysym) {
                    return std::optional(code);
                }
            }
        }
        return std::optional<xcb_keycode_t>{};
    };
    // Mod4 first, then the others from Mod1.
    auto pickAny = [&](std::initializer_list<xcb_keysym_t> wanted) {
        for (const std::size_t row : {6, 3, 4, 5, 7}) {
            if (const auto code = pick(row, wanted)) {
                return code;
            }
        }
        return std::optional<xcb_keycode_t>{};
    };
    constexpr std::size_t shiftRow = 0;
    constexpr std::size_t controlRow = 2;
    constexpr std::size_t mod1Row = 3;
    ModifierKeys keys{};
    keys[static_cast<std::size_t>(Modifier::control)] = pick(controlRow, {XK_Control_L, XK_Control_R});
    keys[static_cast<std::size_t>(Modifier::command)] = pick(controlRow, {XK_Control_R, XK_Control_L});
    keys[static_cast<std::size_t>(Modifier::option)] =
        pick(mod1Row, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
    keys[static_cast<std::size_t>(Modifier::shift)] = pick(shiftRow, {XK_Shift_L, XK_Shift_R});
    keys[static_cast<std::size_t>(ModifierKey::super)] = pickAny({XK_Super_L, XK_Super_R});
    keys[static_cast<std::size_t>(ModifierKey::hyper)] = pickAny({XK_Hyper_L, XK_Hyper_R});
    keys[static_cast<std::size_t>(ModifierKey::meta)] = pickAny({XK_Meta_L, XK_Meta_R});
    return keys;
}

namespace {

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::optional<ModifierKey> modifierNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, ModifierKey> names[] = {
        {"control", ModifierKey::control}, {"ctrl", ModifierKey::control}, {"ctl", ModifierKey::control},
        {"primary", ModifierKey::control}, {"shift", ModifierKey::shift},  {"shft", ModifierKey::shift},
        {"alt", ModifierKey::option},      {"mod1", ModifierKey::option},  {"super", ModifierKey::super},
        {"mod4", ModifierKey::super},      {"hyper", ModifierKey::hyper},  {"meta", ModifierKey::meta},
    };
    const std::string lower = lowered(name);
    for (const auto& [n, modifier] : names) {
        if (n == lower) {
            return modifier;
        }
    }
    return std::nullopt;
}

// Names are matched in any case, the lower-case keysym preferred ("K" is k,
// as the desktop reads it); a name without its XF86 prefix is one too.
xcb_keysym_t keysymNamed(std::string_view name) {
    for (const std::string& candidate : {lowered(name), std::string(name), "XF86" + std::string(name)}) {
        if (const KeySym keysym = XStringToKeysym(candidate.c_str()); keysym != NoSymbol) {
            return static_cast<xcb_keysym_t>(keysym);
        }
    }
    return noSymbol;
}

} // namespace

std::optional<Shortcut> parseAccelerator(std::string_view accelerator) {
    Shortcut shortcut;
    while (accelerator.starts_with('<')) {
        const std::size_t end = accelerator.find('>');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const auto modifier = modifierNamed(accelerator.substr(1, end - 1));
        if (!modifier) {
            return std::nullopt;
        }
        if (std::find(shortcut.modifiers.begin(), shortcut.modifiers.end(), *modifier) ==
            shortcut.modifiers.end()) {
            shortcut.modifiers.push_back(*modifier);
        }
        accelerator.remove_prefix(end + 1);
    }
    // "0x" and hex digits is a key code, which names no symbol.
    const bool keyCode = accelerator.size() >= 4 && accelerator.starts_with("0x") &&
                         std::isxdigit(static_cast<unsigned char>(accelerator[2])) &&
                         std::isxdigit(static_cast<unsigned char>(accelerator[3]));
    if (accelerator.empty() || accelerator == "disabled" || keyCode) {
        return std::nullopt;
    }
    shortcut.keysym = keysymNamed(accelerator);
    if (shortcut.keysym == noSymbol) {
        return std::nullopt;
    }
    std::sort(shortcut.modifiers.begin(), shortcut.modifiers.end());
    return shortcut;
}

Shortcut inputSourceShortcutOf(const std::vector<std::string>& accelerators, const ModifierKeys& keys) {
    for (const std::string& accelerator : accelerators) {
        const auto shortcut = parseAccelerator(accelerator);
        if (shortcut &&
            std::all_of(shortcut->modifiers.begin(), shortcut->modifiers.end(),
                        [&](ModifierKey m) { return keys[static_cast<std::size_t>(m)].has_value(); })) {
            return *shortcut;
        }
    }
    return Shortcut{.keysym = XK_space, .modifiers = {ModifierKey::control}};
}

} // namespace halvorine::xtest
