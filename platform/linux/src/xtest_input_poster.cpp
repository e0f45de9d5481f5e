#include "halvorine/platform/xtest_input_poster.hpp"

#include "halvorine/core/base/unicode.hpp"
#include "x11_display.hpp"
#include "xsettings.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string_view>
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

} // namespace

struct XTestInputPoster::Connection {
    struct Binding {
        xcb_keycode_t code = 0;
        xcb_keysym_t keysym = noSymbol;
        std::uint64_t lastUse = 0;
    };
    // The last move, when it was not to a whole pixel.
    struct Move {
        Point exact;
        std::int16_t x = 0;
        std::int16_t y = 0;
    };

    explicit Connection(xcb_connection_t* connection) : c(connection) {}
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool broken() const { return xcb_connection_has_error(c) != 0; }

    // Every client is sent the keyboard's mapping changes, ours among them;
    // reading them also finds a server that has gone away.
    bool alive() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::free(event);
        }
        return !broken();
    }

    // One round trip: once it is back, the server has handled every request
    // sent before it.
    bool sync() {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return !broken();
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

    // XTEST events carry no modifier state: the modifier keys of `flags`
    // that are not down yet go down before the event, and come up after it.
    std::vector<xcb_keycode_t> pressModifiers(ModifierFlags flags) {
        std::vector<xcb_keycode_t> pressed;
        for (const Modifier m : modifierOrder) {
            const auto code = static_cast<xcb_keycode_t>(modifierKey(m) + keyCodeOffset);
            if (flags.contains(m) && !isDown(code)) {
                fake(XCB_KEY_PRESS, code);
                pressed.push_back(code);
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

    std::vector<xcb_keycode_t> modifierKeys() {
        const auto mapping =
            x11::reply(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        if (!mapping) {
            return {};
        }
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        return {codes, codes + xcb_get_modifier_mapping_keycodes_length(mapping.get())};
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

    // Gives every key code still bound by us its empty mapping back.
    void unbindAll() {
        if (bindings.empty()) {
            return;
        }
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

    xcb_connection_t* c;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_keycode_t minKeycode = 8;
    xcb_keycode_t maxKeycode = 255;
    std::vector<xcb_keycode_t> keysDown;
    std::vector<std::uint8_t> buttonsDown;
    std::map<SystemKey, xcb_keycode_t> systemKeysDown;
    std::vector<Binding> bindings;
    std::uint64_t uses = 0;
    std::optional<Move> lastMove;
    std::int32_t verticalRemainder = 0;
    std::int32_t horizontalRemainder = 0;
};

XTestInputPoster::XTestInputPoster() : XTestInputPoster(Options{}) {}

XTestInputPoster::XTestInputPoster(Options options) : options_(std::move(options)) {}

XTestInputPoster::~XTestInputPoster() {
    releaseAll();
}

// Opened on first use, and again while no server could be reached yet.
// Once a connection broke the poster posts nothing more: its server is
// gone, and a server started later under the same name belongs to another
// session, which no phone was given control of.
XTestInputPoster::Connection* XTestInputPoster::connection() {
    if (connection_) {
        return connection_->alive() ? connection_.get() : nullptr;
    }
    int screenNumber = 0;
    auto made = std::make_unique<Connection>(
        xcb_connect(options_.display.empty() ? nullptr : options_.display.c_str(), &screenNumber));
    if (made->broken()) {
        return nullptr;
    }
    xcb_connection_t* c = made->c;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
    if (!extension || !extension->present ||
        !x11::reply(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr))) {
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return nullptr;
    }
    made->root = screens.data->root;
    made->minKeycode = setup->min_keycode;
    made->maxKeycode = setup->max_keycode;
    // Another client's grab of the server must not hold the phone's input up.
    xcb_test_grab_control(c, 1);
    connection_ = std::move(made);
    return connection_.get();
}

bool XTestInputPoster::allowed() {
    return !x11::waylandSession() && connection() != nullptr;
}

std::optional<Point> XTestInputPoster::pointerLocation() {
    Connection* k = connection();
    if (!k) {
        return std::nullopt;
    }
    const auto pointer = x11::reply(xcb_query_pointer_reply(k->c, xcb_query_pointer(k->c, k->root), nullptr));
    if (!pointer) {
        return std::nullopt;
    }
    if (k->lastMove && k->lastMove->x == pointer->root_x && k->lastMove->y == pointer->root_y) {
        return k->lastMove->exact;
    }
    return Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

double XTestInputPoster::doubleClickInterval() {
    Connection* k = connection();
    if (!k) {
        return defaultDoubleClickInterval;
    }
    auto atom = [k](const std::string& name) {
        const auto interned = x11::reply(xcb_intern_atom_reply(
            k->c, xcb_intern_atom(k->c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
        return interned ? interned->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    // The settings manager of the screen we post to.
    int screenNumber = 0;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(k->c)); screens.rem > 0;
         xcb_screen_next(&screens), ++screenNumber) {
        if (screens.data->root == k->root) {
            break;
        }
    }
    const xcb_atom_t selection = atom("_XSETTINGS_S" + std::to_string(screenNumber));
    const xcb_atom_t property = atom("_XSETTINGS_SETTINGS");
    if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE) {
        return defaultDoubleClickInterval;
    }
    const auto owner =
        x11::reply(xcb_get_selection_owner_reply(k->c, xcb_get_selection_owner(k->c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        return defaultDoubleClickInterval;
    }
    // The owner may go away between the two requests: the property read
    // then fails, and the default stands.
    const auto settings = x11::reply(xcb_get_property_reply(
        k->c, xcb_get_property(k->c, 0, owner->owner, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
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

bool XTestInputPoster::canPost(const InputEvent& event) {
    Connection* k = connection();
    if (!k) {
        return false;
    }
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        const int code = key->code + keyCodeOffset;
        return code >= k->minKeycode && code <= k->maxKeycode;
    }
    if (const auto* character = std::get_if<CharacterEvent>(&event)) {
        return !keysymsOf(character->character).empty();
    }
    if (const auto* system = std::get_if<SystemKeyEvent>(&event)) {
        return keysymOf(system->key).has_value();
    }
    return true;
}

bool XTestInputPoster::post(const InputEvent& event) {
    if (!canPost(event)) {
        return false;
    }
    Connection& k = *connection_;
    if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        // The pixel that holds the point.
        auto pixel = [](double v) {
            return static_cast<std::int16_t>(std::clamp(std::floor(v), -32768.0, 32767.0));
        };
        const std::int16_t x = pixel(move->to.x);
        const std::int16_t y = pixel(move->to.y);
        const auto modifiers = k.pressModifiers(move->flags);
        xcb_test_fake_input(k.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, k.root, x, y, 0);
        k.releaseModifiers(modifiers);
        k.lastMove = Connection::Move{.exact = move->to, .x = x, .y = y};
    } else if (const auto* click = std::get_if<MouseButtonEvent>(&event)) {
        // Applications count double clicks themselves, by the desktop's
        // double-click time: X events carry no click count.
        const std::uint8_t button = click->button == MouseButton::left ? leftButton : rightButton;
        const auto modifiers = k.pressModifiers(click->flags);
        k.fake(click->down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
        k.releaseModifiers(modifiers);
        std::erase(k.buttonsDown, button);
        if (click->down) {
            k.buttonsDown.push_back(button);
        }
    } else if (const auto* scroll = std::get_if<ScrollEvent>(&event)) {
        const std::int32_t vertical = k.scrolled(k.verticalRemainder, scroll->vertical);
        const std::int32_t horizontal = k.scrolled(k.horizontalRemainder, scroll->horizontal);
        if (vertical == 0 && horizontal == 0) {
            return true;
        }
        const auto modifiers = k.pressModifiers(scroll->flags);
        auto turn = [&k](std::int32_t clicks, std::uint8_t positive, std::uint8_t negative) {
            for (std::int32_t i = 0; i < std::abs(clicks); ++i) {
                k.fake(XCB_BUTTON_PRESS, clicks > 0 ? positive : negative);
                k.fake(XCB_BUTTON_RELEASE, clicks > 0 ? positive : negative);
            }
        };
        turn(vertical, wheelUp, wheelDown);
        turn(horizontal, wheelLeft, wheelRight);
        k.releaseModifiers(modifiers);
    } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
        const auto code = static_cast<xcb_keycode_t>(key->code + keyCodeOffset);
        if (key->down) {
            k.pressKey(code);
        } else {
            k.releaseKey(code);
        }
    } else if (const auto* character = std::get_if<CharacterEvent>(&event)) {
        auto map = k.keymap();
        if (!map) {
            return false;
        }
        for (const xcb_keysym_t keysym : keysymsOf(character->character)) {
            if (const auto code = k.bind(keysym, *map)) {
                k.fake(XCB_KEY_PRESS, *code);
                k.fake(XCB_KEY_RELEASE, *code);
            }
        }
    } else if (const auto* system = std::get_if<SystemKeyEvent>(&event)) {
        if (system->down) {
            auto map = k.keymap();
            const auto code = map ? k.keyFor(*keysymOf(system->key), *map) : std::nullopt;
            if (!code) {
                return false;
            }
            k.pressKey(*code);
            k.systemKeysDown[system->key] = *code;
        } else {
            const auto held = k.systemKeysDown.find(system->key);
            if (held == k.systemKeysDown.end()) {
                return false;
            }
            k.releaseKey(held->second);
            k.systemKeysDown.erase(held);
        }
    }
    return k.sync();
}

void XTestInputPoster::releaseAll() {
    // Nothing is held on a connection that is not open.
    if (!connection_ || connection_->broken()) {
        return;
    }
    Connection& k = *connection_;
    for (auto it = k.keysDown.rbegin(); it != k.keysDown.rend(); ++it) {
        k.fake(XCB_KEY_RELEASE, *it);
    }
    for (const std::uint8_t button : k.buttonsDown) {
        k.fake(XCB_BUTTON_RELEASE, button);
    }
    k.keysDown.clear();
    k.buttonsDown.clear();
    k.systemKeysDown.clear();
    k.verticalRemainder = 0;
    k.horizontalRemainder = 0;
    k.unbindAll();
    k.sync();
}

} // namespace halvorine
