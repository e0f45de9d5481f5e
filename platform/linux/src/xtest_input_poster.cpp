#include "halvorine/platform/xtest_input_poster.hpp"

#include "halvorine/core/base/unicode.hpp"
#include "input_event_queue.hpp"
#include "x11_display.hpp"
#include "xsettings.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <span>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace halvorine {
namespace {

// X key codes are Linux key codes moved up by 8, the codes below 8 being
// reserved by the protocol.
constexpr int keyCodeOffset = 8;
constexpr xcb_keysym_t noSymbol = 0;
constexpr std::uint8_t leftButton = 1;
constexpr std::uint8_t rightButton = 3;
constexpr std::uint8_t wheelUp = 4;
constexpr std::uint8_t wheelDown = 5;
constexpr std::uint8_t wheelLeft = 6;
constexpr std::uint8_t wheelRight = 7;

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

// The keysyms that type one character, one per scalar. Line breaks, tabs and
// the like are the keys that make them; other control characters have no
// key and are left out.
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

// The server's keyboard mapping, as read at one moment.
struct Keymap {
    xcb_keycode_t first = 0;
    std::uint8_t perKey = 0;
    std::vector<xcb_keysym_t> keysyms;

    std::span<xcb_keysym_t> of(xcb_keycode_t code) {
        return std::span(keysyms).subspan(static_cast<std::size_t>(code - first) * perKey, perKey);
    }
    bool has(xcb_keycode_t code) const {
        return code >= first && static_cast<std::size_t>(code - first + 1) * perKey <= keysyms.size();
    }
    bool empty(xcb_keycode_t code) {
        const auto syms = of(code);
        return std::all_of(syms.begin(), syms.end(), [](xcb_keysym_t s) { return s == noSymbol; });
    }
    // Whether the key still types only `keysym`, as we bound it. The server
    // keeps its keyboard in another form and shows us the binding spread
    // over more of the key's places than we wrote.
    bool holds(xcb_keycode_t code, xcb_keysym_t keysym) {
        if (!has(code)) {
            return false;
        }
        const auto syms = of(code);
        return syms[0] == keysym && std::all_of(syms.begin(), syms.end(), [keysym](xcb_keysym_t s) {
                   return s == keysym || s == noSymbol;
               });
    }
};

// What a spare key code is bound to: the keysym on both levels of the first
// group, so that a shift held on a real keyboard changes nothing.
std::vector<xcb_keysym_t> bindingOf(xcb_keysym_t keysym, std::uint8_t perKey) {
    std::vector<xcb_keysym_t> syms(perKey, noSymbol);
    for (std::size_t i = 0; i < std::min<std::size_t>(2, syms.size()); ++i) {
        syms[i] = keysym;
    }
    return syms;
}

// The pixel that holds the point.
std::int16_t pixel(double v) {
    return static_cast<std::int16_t>(std::clamp(std::floor(v), -32768.0, 32767.0));
}

} // namespace

// The X side of the poster: the connection and what was pressed on it.
// Opened on the engine thread; from the moment the poster's thread starts
// its state (what is pressed, the keyboard's mapping) is used under `use`,
// by the poster's thread posting a batch or the engine thread posting one
// event straight away. XCB itself takes requests from any thread, so the
// pointer reading of pointerLocation(), the checks of usable() and the
// waits for the server's answers need no lock.
struct XTestInputPoster::Connection {
    struct Binding {
        xcb_keycode_t code = 0;
        xcb_keysym_t keysym = noSymbol;
        std::uint64_t lastUse = 0;
    };

    explicit Connection(xcb_connection_t* connection) : c(connection) {}
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool broken() const { return xcb_connection_has_error(c) != 0; }

    // The server closed its end: known at once, even before XCB reads to
    // the end of what it sent.
    bool hungUp() const {
        pollfd fd{.fd = xcb_get_file_descriptor(c), .events = POLLRDHUP, .revents = 0};
        return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // Whether the server has read nearly all that was sent to it: the
    // kernel counts what waits in the socket for the server to read
    // (SIOCOUTQ, as TIOCOUTQ; for TCP what it has not acknowledged). A
    // server that stopped reading leaves it growing, and a full socket
    // would hold its sender up.
    bool keepingUp() const {
        int waiting = 0;
        return ::ioctl(xcb_get_file_descriptor(c), TIOCOUTQ, &waiting) == 0 && waiting < unreadLimit;
    }
    // A few dozen events' worth (the kernel counts each write with its own
    // bookkeeping, about a kilobyte), far below a socket's buffer.
    static constexpr int unreadLimit = 32 * 1024;

    // Every client is told of the keyboard's mapping changes. Those of the
    // spare keys we bind ourselves change no modifier. Without `fromSocket`
    // only what XCB has read already.
    void readEvents(bool fromSocket = true) {
        while (xcb_generic_event_t* event =
                   fromSocket ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
            if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
                const bool ours = notify->request == XCB_MAPPING_KEYBOARD && notify->count == 1 &&
                                  std::any_of(bindings.begin(), bindings.end(), [notify](const Binding& b) {
                                      return b.code == notify->first_keycode;
                                  });
                if (notify->request != XCB_MAPPING_POINTER && !ours) {
                    modifiersStale = true;
                    keys.reset();
                }
            }
            std::free(event);
        }
    }

    // One round trip, which the server answers once it has handled every
    // request sent before it: where the pointer is then.
    std::optional<std::pair<std::int16_t, std::int16_t>> queryPointer() {
        const auto pointer = x11::reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
        if (!pointer) {
            return std::nullopt;
        }
        return std::pair{pointer->root_x, pointer->root_y};
    }

    void fake(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
    void pressKey(xcb_keycode_t code) {
        fake(XCB_KEY_PRESS, code);
        if (std::find(keysDown.begin(), keysDown.end(), code) == keysDown.end()) {
            keysDown.push_back(code);
        }
    }
    void releaseKey(xcb_keycode_t code) {
        fake(XCB_KEY_RELEASE, code);
        std::erase(keysDown, code);
    }
    bool isDown(xcb_keycode_t code) const {
        return std::find(keysDown.begin(), keysDown.end(), code) != keysDown.end();
    }

    std::optional<xcb_keycode_t> modifierCode(Modifier m) {
        if (modifiersStale) {
            readModifiers();
        }
        return modifierCodes[static_cast<std::size_t>(m)];
    }

    // Command and control may share one key: it goes down with the first of
    // them and comes up with the last.
    void pressModifier(Modifier m, bool down) {
        auto& held = modifiersDown[static_cast<std::size_t>(m)];
        if (down == held.has_value()) {
            return;
        }
        const std::optional<xcb_keycode_t> code = down ? modifierCode(m) : held;
        if (!code) {
            return;
        }
        held = down ? code : std::nullopt;
        const bool shared =
            std::any_of(modifiersDown.begin(), modifiersDown.end(),
                        [&](const std::optional<xcb_keycode_t>& other) { return other == code; });
        if (down && !isDown(*code)) {
            pressKey(*code);
        } else if (!down && !shared) {
            releaseKey(*code);
        }
    }

    // XTEST events carry no modifier state: the modifier keys of `flags`
    // that are not down yet go down before the event, and come up after it.
    std::vector<xcb_keycode_t> pressModifiers(ModifierFlags flags) {
        std::vector<xcb_keycode_t> pressed;
        for (const Modifier m : modifierOrder) {
            if (!flags.contains(m)) {
                continue;
            }
            const auto code = modifierCode(m);
            if (code && !isDown(*code) && std::find(pressed.begin(), pressed.end(), *code) == pressed.end()) {
                fake(XCB_KEY_PRESS, *code);
                pressed.push_back(*code);
            }
        }
        return pressed;
    }
    void releaseModifiers(const std::vector<xcb_keycode_t>& pressed) {
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
            fake(XCB_KEY_RELEASE, *it);
        }
    }

    std::optional<Keymap> keymap() {
        const int count = maxKeycode - minKeycode + 1;
        const auto mapping = x11::reply(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, minKeycode, static_cast<std::uint8_t>(count)), nullptr));
        if (!mapping || mapping->keysyms_per_keycode == 0) {
            return std::nullopt;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        return Keymap{minKeycode, mapping->keysyms_per_keycode,
                      std::vector<xcb_keysym_t>(syms, syms + length)};
    }

    // The server's modifier mapping: for each of the eight modifiers, the
    // key codes that set it.
    std::optional<std::vector<std::vector<xcb_keycode_t>>> modifierMapping() {
        const auto mapping =
            x11::reply(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        if (!mapping) {
            return std::nullopt;
        }
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const std::size_t perModifier = mapping->keycodes_per_modifier;
        std::vector<std::vector<xcb_keycode_t>> rows(8);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            for (std::size_t i = 0; i < perModifier; ++i) {
                if (const xcb_keycode_t code = codes[row * perModifier + i]; code != 0) {
                    rows[row].push_back(code);
                }
            }
        }
        return rows;
    }

    std::vector<xcb_keycode_t> modifierKeys() {
        std::vector<xcb_keycode_t> all;
        if (const auto rows = modifierMapping()) {
            for (const auto& row : *rows) {
                all.insert(all.end(), row.begin(), row.end());
            }
        }
        return all;
    }

    // For each modifier, a key of its row in the modifier mapping that makes
    // the first of its keysyms (on the key's first level); none when no key
    // does.
    void readModifiers() {
        modifiersStale = false;
        modifierCodes = {};
        const auto rows = modifierMapping();
        auto map = keymap();
        if (!rows || !map) {
            return;
        }
        auto pick = [&](std::size_t row, std::initializer_list<xcb_keysym_t> wanted) {
            for (const xcb_keysym_t keysym : wanted) {
                for (const xcb_keycode_t code : (*rows)[row]) {
                    if (map->has(code) && map->of(code)[0] == keysym) {
                        return std::optional(code);
                    }
                }
            }
            return std::optional<xcb_keycode_t>{};
        };
        constexpr std::size_t shiftRow = 0;
        constexpr std::size_t controlRow = 2;
        constexpr std::size_t mod1Row = 3;
        modifierCodes[static_cast<std::size_t>(Modifier::control)] =
            pick(controlRow, {XK_Control_L, XK_Control_R});
        modifierCodes[static_cast<std::size_t>(Modifier::command)] =
            pick(controlRow, {XK_Control_R, XK_Control_L});
        modifierCodes[static_cast<std::size_t>(Modifier::option)] =
            pick(mod1Row, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
        modifierCodes[static_cast<std::size_t>(Modifier::shift)] = pick(shiftRow, {XK_Shift_L, XK_Shift_R});
    }

    // A key code that types `keysym`: one already bound to it, a spare one
    // not bound yet, or the binding used longest ago, rebound.
    std::optional<xcb_keycode_t> bind(xcb_keysym_t keysym, Keymap& map) {
        // A new layout loaded meanwhile may have taken our key codes: those
        // are not ours to use or to give back any more.
        std::erase_if(bindings, [&](const Binding& b) { return !map.holds(b.code, b.keysym); });
        ++uses;
        for (Binding& binding : bindings) {
            if (binding.keysym == keysym) {
                binding.lastUse = uses;
                return binding.code;
            }
        }
        Binding* slot = nullptr;
        if (bindings.size() < static_cast<std::size_t>(spareKeys)) {
            const auto modifiers = modifierKeys();
            for (int code = maxKeycode; code >= minKeycode && !slot; --code) {
                const auto key = static_cast<xcb_keycode_t>(code);
                const bool bound = std::any_of(bindings.begin(), bindings.end(),
                                               [key](const Binding& b) { return b.code == key; });
                if (map.has(key) && map.empty(key) && !bound && !isDown(key) &&
                    std::find(modifiers.begin(), modifiers.end(), key) == modifiers.end()) {
                    slot = &bindings.emplace_back(Binding{.code = key});
                }
            }
        }
        if (!slot) {
            for (Binding& binding : bindings) {
                if (!isDown(binding.code) && (!slot || binding.lastUse < slot->lastUse)) {
                    slot = &binding;
                }
            }
        }
        if (!slot) {
            return std::nullopt;
        }
        const auto syms = bindingOf(keysym, map.perKey);
        const xcb_keycode_t code = slot->code;
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_change_keyboard_mapping_checked(c, 1, code, map.perKey, syms.data()));
        if (error) {
            std::free(error);
            std::erase_if(bindings, [code](const Binding& b) { return b.code == code; });
            return std::nullopt;
        }
        std::copy(syms.begin(), syms.end(), map.of(code).begin());
        slot->keysym = keysym;
        slot->lastUse = uses;
        return code;
    }

    // The keyboard mapping as the server has it, read once and kept up to
    // date with our own bindings; read again once someone else changed it.
    Keymap* currentKeys() {
        if (!keys) {
            keys = keymap();
        }
        return keys ? &*keys : nullptr;
    }

    // Gives every key code still bound by us its empty mapping back.
    void unbindAll() {
        if (bindings.empty()) {
            return;
        }
        keys.reset();
        if (auto map = keymap()) {
            for (const Binding& binding : bindings) {
                if (map->holds(binding.code, binding.keysym)) {
                    const std::vector<xcb_keysym_t> empty(map->perKey, noSymbol);
                    xcb_change_keyboard_mapping(c, 1, binding.code, map->perKey, empty.data());
                }
            }
        }
        bindings.clear();
    }

    // The key for a keysym: the first key whose plain symbol it is, else a
    // spare one bound to it.
    std::optional<xcb_keycode_t> keyFor(xcb_keysym_t keysym, Keymap& map) {
        for (int code = minKeycode; code <= maxKeycode; ++code) {
            const auto key = static_cast<xcb_keycode_t>(code);
            if (map.has(key) && map.of(key)[0] == keysym) {
                return key;
            }
        }
        return bind(keysym, map);
    }

    std::int32_t scrolled(std::int32_t& remainder, std::int32_t pixels) {
        if ((pixels > 0 && remainder < 0) || (pixels < 0 && remainder > 0)) {
            remainder = 0;
        }
        remainder += pixels;
        const std::int32_t clicks = remainder / scrollPixelsPerClick;
        remainder -= clicks * scrollPixelsPerClick;
        return clicks;
    }

    double readDoubleClickInterval() {
        auto atom = [this](const std::string& name) {
            const auto interned = x11::reply(xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
            return interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
        };
        // The settings manager of the screen we post to.
        int screenNumber = 0;
        for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem > 0;
             xcb_screen_next(&screens), ++screenNumber) {
            if (screens.data->root == root) {
                break;
            }
        }
        const xcb_atom_t selection = atom("_XSETTINGS_S" + std::to_string(screenNumber));
        const xcb_atom_t property = atom("_XSETTINGS_SETTINGS");
        if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE) {
            return defaultDoubleClickInterval;
        }
        const auto owner =
            x11::reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        if (!owner || owner->owner == XCB_WINDOW_NONE) {
            return defaultDoubleClickInterval;
        }
        // The owner may go away between the two requests: the property read
        // then fails, and the default stands.
        const auto settings = x11::reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, owner->owner, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr));
        if (!settings || settings->format != 8) {
            return defaultDoubleClickInterval;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(settings.get()));
        const auto milliseconds = x11::xsettingsInteger(
            std::span(bytes, static_cast<std::size_t>(xcb_get_property_value_length(settings.get()))),
            "Net/DoubleClickTime");
        return milliseconds && *milliseconds > 0 ? *milliseconds / 1000.0 : defaultDoubleClickInterval;
    }

    // Hands one event to the server, without waiting for it.
    void post(const InputEvent& event) {
        if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
            const auto modifiers = pressModifiers(move->flags);
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, pixel(move->to.x),
                                pixel(move->to.y), 0);
            releaseModifiers(modifiers);
        } else if (const auto* click = std::get_if<MouseButtonEvent>(&event)) {
            // Applications count double clicks themselves, by the desktop's
            // double-click time: X events carry no click count.
            const std::uint8_t button = click->button == MouseButton::left ? leftButton : rightButton;
            const auto modifiers = pressModifiers(click->flags);
            fake(click->down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
            releaseModifiers(modifiers);
            std::erase(buttonsDown, button);
            if (click->down) {
                buttonsDown.push_back(button);
            }
        } else if (const auto* scroll = std::get_if<ScrollEvent>(&event)) {
            const std::int32_t vertical = scrolled(verticalRemainder, scroll->vertical);
            const std::int32_t horizontal = scrolled(horizontalRemainder, scroll->horizontal);
            if (vertical == 0 && horizontal == 0) {
                return;
            }
            const auto modifiers = pressModifiers(scroll->flags);
            auto turn = [this](std::int32_t clicks, std::uint8_t positive, std::uint8_t negative) {
                for (std::int32_t i = 0; i < std::abs(clicks); ++i) {
                    fake(XCB_BUTTON_PRESS, clicks > 0 ? positive : negative);
                    fake(XCB_BUTTON_RELEASE, clicks > 0 ? positive : negative);
                }
            };
            turn(vertical, wheelUp, wheelDown);
            turn(horizontal, wheelLeft, wheelRight);
            releaseModifiers(modifiers);
        } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
            if (const auto modifier = modifierOfKey(key->code)) {
                pressModifier(*modifier, key->down);
                return;
            }
            const auto code = static_cast<xcb_keycode_t>(key->code + keyCodeOffset);
            if (key->down) {
                pressKey(code);
            } else {
                releaseKey(code);
            }
        } else if (const auto* character = std::get_if<CharacterEvent>(&event)) {
            Keymap* map = currentKeys();
            if (!map) {
                return;
            }
            for (const xcb_keysym_t keysym : keysymsOf(character->character)) {
                if (const auto code = bind(keysym, *map)) {
                    fake(XCB_KEY_PRESS, *code);
                    fake(XCB_KEY_RELEASE, *code);
                }
            }
        } else if (const auto* system = std::get_if<SystemKeyEvent>(&event)) {
            if (system->down) {
                Keymap* map = currentKeys();
                const auto code = map ? keyFor(*keysymOf(system->key), *map) : std::nullopt;
                if (code) {
                    pressKey(*code);
                    systemKeysDown[system->key] = *code;
                }
            } else if (const auto held = systemKeysDown.find(system->key); held != systemKeysDown.end()) {
                releaseKey(held->second);
                systemKeysDown.erase(held);
            }
        }
    }

    void releaseAll() {
        for (auto it = keysDown.rbegin(); it != keysDown.rend(); ++it) {
            fake(XCB_KEY_RELEASE, *it);
        }
        for (const std::uint8_t button : buttonsDown) {
            fake(XCB_BUTTON_RELEASE, button);
        }
        keysDown.clear();
        buttonsDown.clear();
        systemKeysDown.clear();
        modifiersDown = {};
        verticalRemainder = 0;
        horizontalRemainder = 0;
        unbindAll();
    }

    // Whether `event` can be posted at once, without waiting for the
    // server: text and system keys may bind a key code first, and a stale
    // modifier mapping is read again.
    bool postableAtOnce(const InputEvent& event) const {
        return !modifiersStale && !std::holds_alternative<CharacterEvent>(event) &&
               !std::holds_alternative<SystemKeyEvent>(event);
    }

    std::mutex use;
    xcb_connection_t* c;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_keycode_t minKeycode = 8;
    xcb_keycode_t maxKeycode = 255;
    std::vector<xcb_keycode_t> keysDown;
    std::vector<std::uint8_t> buttonsDown;
    std::map<SystemKey, xcb_keycode_t> systemKeysDown;
    std::vector<Binding> bindings;
    std::uint64_t uses = 0;
    std::int32_t verticalRemainder = 0;
    std::int32_t horizontalRemainder = 0;
    // By Modifier: the key each is pressed on, and the key it went down on.
    std::array<std::optional<xcb_keycode_t>, 4> modifierCodes{};
    std::array<std::optional<xcb_keycode_t>, 4> modifiersDown{};
    bool modifiersStale = true;
    std::optional<Keymap> keys;
};

// What the engine thread and the poster's thread share, under the mutex.
struct XTestInputPoster::Shared {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::condition_variable posted;
    InputEventQueue queue;
    bool stopping = false;
    bool broken = false;
    // A batch taken and not yet acknowledged by the server.
    bool busy = false;
    // A button went down among the events post() posted at once: the
    // double-click time is read again.
    bool directPressed = false;
    std::uint64_t syncsAsked = 0;
    std::uint64_t syncsDone = 0;
    // Where the pointer is, as far as anyone knows, and when the server last
    // said so or a move put it there; how many moves were posted, so that a
    // reading taken before the latest of them is not believed over it.
    std::optional<Point> pointer;
    Clock::time_point pointerRead;
    std::uint64_t moves = 0;
    double doubleClickInterval = defaultDoubleClickInterval;
    // By Modifier: whether the server has a key for it.
    std::array<bool, 4> modifiers{};

    bool idle() const { return !busy && queue.empty(); }

    // The server says the pointer is on this pixel: a point inside it that
    // we put it on stays exact.
    void pointerAt(std::int16_t x, std::int16_t y) {
        if (!pointer || pixel(pointer->x) != x || pixel(pointer->y) != y) {
            pointer = Point{static_cast<double>(x), static_cast<double>(y)};
        }
        pointerRead = Clock::now();
    }

    void takeModifiers(const Connection& k) {
        for (std::size_t i = 0; i < modifiers.size(); ++i) {
            modifiers[i] = k.modifierCodes[i].has_value();
        }
    }
};

XTestInputPoster::XTestInputPoster() : XTestInputPoster(Options{}) {}

XTestInputPoster::XTestInputPoster(Options options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>()) {}

XTestInputPoster::~XTestInputPoster() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->queue.pushReleaseAll();
            shared_->stopping = true;
        }
        wake();
        thread_.join();
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

// Opened on first use, and again while no server could be reached yet.
bool XTestInputPoster::open() {
    int screenNumber = 0;
    auto made = std::make_unique<Connection>(
        xcb_connect(options_.display.empty() ? nullptr : options_.display.c_str(), &screenNumber));
    if (made->broken()) {
        return false;
    }
    xcb_connection_t* c = made->c;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
    if (!extension || !extension->present ||
        !x11::reply(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr))) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    made->root = screens.data->root;
    made->minKeycode = setup->min_keycode;
    made->maxKeycode = setup->max_keycode;
    // Another client's grab of the server must not hold the phone's input up.
    xcb_test_grab_control(c, 1);
    made->readModifiers();
    const double interval = made->readDoubleClickInterval();
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || made->broken()) {
        if (wake >= 0) {
            ::close(wake);
        }
        return false;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->doubleClickInterval = interval;
        shared_->takeModifiers(*made);
    }
    wake_ = wake;
    connection_ = std::move(made);
    thread_ = std::thread([this] { run(); });
    return true;
}

// Once a connection broke the poster posts nothing more: its server is
// gone, and a server started later under the same name belongs to another
// session, which no phone was given control of.
bool XTestInputPoster::usable() {
    if (!connection_) {
        return open();
    }
    if (lost_ || connection_->broken() || connection_->hungUp()) {
        lost_ = true;
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    return !shared_->broken;
}

// The same without asking the kernel whether the server hung up, for what
// a phone's every move calls after allowed() has asked: a server that went
// since then loses the event either way. The caller checks shared_->broken.
bool XTestInputPoster::stillUsable() {
    if (!connection_) {
        return open();
    }
    return !lost_ && !connection_->broken();
}

void XTestInputPoster::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

bool XTestInputPoster::allowed() {
    return !x11::waylandSession() && usable();
}

std::optional<Point> XTestInputPoster::pointerLocation() {
    if (!stillUsable()) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->broken) {
            return std::nullopt;
        }
        if (shared_->pointer &&
            (!shared_->idle() || Shared::Clock::now() - shared_->pointerRead < options_.pointerTrustedFor)) {
            return shared_->pointer;
        }
    }
    // Nothing of ours is on its way: the server's answer is where the
    // pointer is now, whoever moved it.
    const auto read = connection_->queryPointer();
    std::lock_guard lock(shared_->mutex);
    if (read) {
        shared_->pointerAt(read->first, read->second);
    }
    return shared_->pointer;
}

double XTestInputPoster::doubleClickInterval() {
    std::lock_guard lock(shared_->mutex);
    return shared_->doubleClickInterval;
}

bool XTestInputPoster::postable(const InputEvent& event) const {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (const auto modifier = modifierOfKey(key->code)) {
            return shared_->modifiers[static_cast<std::size_t>(*modifier)];
        }
        const int code = key->code + keyCodeOffset;
        return code >= connection_->minKeycode && code <= connection_->maxKeycode;
    }
    if (const auto* character = std::get_if<CharacterEvent>(&event)) {
        return !keysymsOf(character->character).empty();
    }
    if (const auto* system = std::get_if<SystemKeyEvent>(&event)) {
        return keysymOf(system->key).has_value();
    }
    return true;
}

bool XTestInputPoster::canPost(const InputEvent& event) {
    if (!usable()) {
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.hasRoom() && postable(event);
}

bool XTestInputPoster::post(const InputEvent& event) {
    if (!stillUsable()) {
        return false;
    }
    // Room for releases is kept below the queue's limit, which is all that
    // refuses them.
    const bool release = [&event] {
        if (const auto* key = std::get_if<KeyEvent>(&event)) {
            return !key->down;
        }
        if (const auto* click = std::get_if<MouseButtonEvent>(&event)) {
            return !click->down;
        }
        if (const auto* system = std::get_if<SystemKeyEvent>(&event)) {
            return !system->down;
        }
        return false;
    }();
    // With nothing waiting and no batch being posted, the event goes to
    // the server from here and now, which spares it the hop to the poster's
    // thread: on a busy machine, waiting for that thread to run is most of
    // an event's way. Nor is the poster's thread woken for it, but after a
    // press (to read the double-click time): a thread woken beside the
    // server and the client the event goes to would compete with them for
    // a core. What bounds events posted at once is the socket: while the
    // server has not read what came before, they queue.
    Connection& k = *connection_;
    // What the server sends wakes the poster's thread, which reads it; what
    // XCB read meanwhile for a reply here waits in its queue.
    std::unique_lock use(k.use, std::try_to_lock);
    if (use) {
        k.readEvents(false);
    }
    bool direct = false;
    bool wakeThread = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->broken || !postable(event) || (!release && !shared_->queue.hasRoom())) {
            return false;
        }
        direct =
            use && shared_->queue.empty() && !shared_->stopping && k.postableAtOnce(event) && k.keepingUp();
        if (direct) {
            const auto* click = std::get_if<MouseButtonEvent>(&event);
            wakeThread = click && click->down && !shared_->directPressed;
            shared_->directPressed = shared_->directPressed || (click && click->down);
        } else {
            wakeThread = shared_->queue.empty();
            if (!shared_->queue.push(event)) {
                return false;
            }
        }
        if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
            shared_->pointer = move->to;
            ++shared_->moves;
            if (direct) {
                shared_->pointerRead = Shared::Clock::now();
            }
        }
    }
    if (direct) {
        k.post(event);
        xcb_flush(k.c);
    }
    if (use) {
        use.unlock();
    }
    if (wakeThread) {
        wake();
    }
    return true;
}

void XTestInputPoster::releaseAll() {
    // Nothing is held on a connection that is not open.
    if (!connection_ || !thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.pushReleaseAll();
    }
    wake();
}

bool XTestInputPoster::waitUntilPosted() {
    if (!connection_) {
        return false;
    }
    std::unique_lock lock(shared_->mutex);
    const std::uint64_t ticket = ++shared_->syncsAsked;
    lock.unlock();
    wake();
    lock.lock();
    shared_->posted.wait(lock, [&] { return shared_->broken || shared_->syncsDone >= ticket; });
    return !shared_->broken;
}

// The poster's thread: waits for events to post or for the server to say
// something, posts whatever waits as one batch, then waits for the server
// to have handled it and whatever post() posted at once, with one question.
void XTestInputPoster::run() {
    Connection& k = *connection_;
    std::array<pollfd, 2> fds{pollfd{.fd = xcb_get_file_descriptor(k.c), .events = POLLIN, .revents = 0},
                              pollfd{.fd = wake_, .events = POLLIN, .revents = 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            std::lock_guard lock(shared_->mutex);
            shared_->broken = true;
            shared_->posted.notify_all();
            return;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
        }
        std::unique_lock use(k.use);
        k.readEvents();
        std::vector<InputEventQueue::Item> batch;
        std::uint64_t syncs = 0;
        std::uint64_t moves = 0;
        bool pressed = false;
        bool stopping = false;
        bool nothing = false;
        {
            std::lock_guard lock(shared_->mutex);
            if (k.broken()) {
                shared_->broken = true;
                shared_->posted.notify_all();
                return;
            }
            batch = shared_->queue.take();
            syncs = shared_->syncsAsked;
            moves = shared_->moves;
            pressed = std::exchange(shared_->directPressed, false);
            stopping = shared_->stopping;
            nothing = batch.empty() && syncs == shared_->syncsDone && !pressed;
            if (nothing && stopping) {
                return;
            }
            shared_->busy = !batch.empty();
        }
        if (nothing) {
            // The keyboard changed while nothing was posted: the modifiers
            // are read again now rather than in front of the next key.
            if (k.modifiersStale) {
                k.readModifiers();
                std::lock_guard lock(shared_->mutex);
                shared_->takeModifiers(k);
            }
            continue;
        }
        for (const auto& item : batch) {
            if (const auto* event = std::get_if<InputEvent>(&item)) {
                k.post(*event);
                const auto* click = std::get_if<MouseButtonEvent>(event);
                pressed = pressed || (click && click->down);
            } else {
                k.releaseAll();
            }
        }
        // Asked while no one else posts, so the answer comes once the
        // server has handled everything posted until now; waited for while
        // post() may post more.
        const xcb_query_pointer_cookie_t asked = xcb_query_pointer(k.c, k.root);
        use.unlock();
        const auto pointer = x11::reply(xcb_query_pointer_reply(k.c, asked, nullptr));
        const double interval = pressed ? k.readDoubleClickInterval() : 0;
        use.lock();
        k.readEvents();
        if (k.modifiersStale) {
            k.readModifiers();
        }
        std::lock_guard lock(shared_->mutex);
        shared_->busy = false;
        // A move posted or queued since the batch was taken is where the
        // pointer is going: the reading is older than that.
        if (pointer && shared_->moves == moves) {
            shared_->pointerAt(pointer->root_x, pointer->root_y);
        }
        if (pressed) {
            shared_->doubleClickInterval = interval;
        }
        shared_->takeModifiers(k);
        shared_->broken = k.broken();
        shared_->syncsDone = syncs;
        shared_->posted.notify_all();
        if (shared_->broken || (stopping && shared_->queue.empty())) {
            return;
        }
    }
}

} // namespace halvorine
