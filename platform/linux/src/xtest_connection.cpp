#include "xtest_connection.hpp"

#include "halvorine/platform/xtest_input_poster.hpp"
#include "x11_display.hpp"
#include "xsettings.hpp"

#include <X11/keysym.h>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <variant>
#include <xcb/xtest.h>

namespace halvorine::xtest {
namespace {

constexpr std::uint8_t leftButton = 1;
constexpr std::uint8_t rightButton = 3;
constexpr std::uint8_t wheelUp = 4;
constexpr std::uint8_t wheelDown = 5;
constexpr std::uint8_t wheelLeft = 6;
constexpr std::uint8_t wheelRight = 7;

// The whole clicks of a scroll of `pixels`; what is left over waits in
// `remainder` for the next scroll the same way.
std::int32_t scrolled(std::int32_t& remainder, std::int32_t pixels) {
    if ((pixels > 0 && remainder < 0) || (pixels < 0 && remainder > 0)) {
        remainder = 0;
    }
    remainder += pixels;
    const std::int32_t clicks = remainder / XTestInputPoster::scrollPixelsPerClick;
    remainder -= clicks * XTestInputPoster::scrollPixelsPerClick;
    return clicks;
}

} // namespace

std::unique_ptr<Connection> Connection::open(const std::string& display,
                                             std::shared_ptr<DesktopShortcuts> shortcuts) {
    int screenNumber = 0;
    auto made =
        std::make_unique<Connection>(xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber));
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
    made->shortcuts_ = std::move(shortcuts);
    // Another client's grab of the server must not hold the phone's input up.
    xcb_test_grab_control(c, 1);
    made->readModifiers();
    return made;
}

bool Connection::hungUp() const {
    pollfd fd{.fd = xcb_get_file_descriptor(c), .events = POLLRDHUP, .revents = 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool Connection::keepingUp() const {
    int waiting = 0;
    return ::ioctl(xcb_get_file_descriptor(c), TIOCOUTQ, &waiting) == 0 && waiting < unreadLimit;
}

void Connection::readEvents(bool fromSocket) {
    while (xcb_generic_event_t* event = fromSocket ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
        if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
            const bool ours = notify->request == XCB_MAPPING_KEYBOARD && notify->count == 1 &&
                              std::any_of(bindings_.begin(), bindings_.end(), [notify](const Binding& b) {
                                  return b.code == notify->first_keycode;
                              });
            if (notify->request != XCB_MAPPING_POINTER && !ours) {
                modifiersStale = true;
                keys_.reset();
            }
        }
        std::free(event);
    }
}

std::optional<std::pair<std::int16_t, std::int16_t>> Connection::queryPointer() {
    const auto pointer = x11::reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    if (!pointer) {
        return std::nullopt;
    }
    return std::pair{pointer->root_x, pointer->root_y};
}

void Connection::fake(std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

void Connection::pressKey(xcb_keycode_t code) {
    fake(XCB_KEY_PRESS, code);
    if (!isDown(code)) {
        keysDown_.push_back(code);
    }
}

void Connection::releaseKey(xcb_keycode_t code) {
    fake(XCB_KEY_RELEASE, code);
    std::erase(keysDown_, code);
}

bool Connection::isDown(xcb_keycode_t code) const {
    return std::find(keysDown_.begin(), keysDown_.end(), code) != keysDown_.end();
}

std::optional<xcb_keycode_t> Connection::modifierCode(ModifierKey m) {
    if (modifiersStale) {
        readModifiers();
    }
    return modifierCodes[static_cast<std::size_t>(m)];
}

// Command and control may share one key: it goes down with the first of
// them and comes up with the last.
void Connection::pressModifier(Modifier m, bool down) {
    auto& held = modifiersDown_[static_cast<std::size_t>(m)];
    if (down == held.has_value()) {
        return;
    }
    const std::optional<xcb_keycode_t> code = down ? modifierCode(modifierKeyOf(m)) : held;
    if (!code) {
        return;
    }
    held = down ? code : std::nullopt;
    const bool shared = std::any_of(modifiersDown_.begin(), modifiersDown_.end(),
                                    [&](const std::optional<xcb_keycode_t>& other) { return other == code; });
    if (down && !isDown(*code)) {
        pressKey(*code);
    } else if (!down && !shared) {
        releaseKey(*code);
    }
}

// XTEST events carry no modifier state: the modifier keys of `flags` that
// are not down yet go down before the event, and come up after it.
std::vector<xcb_keycode_t> Connection::pressModifiers(ModifierFlags flags) {
    std::vector<xcb_keycode_t> pressed;
    for (const Modifier m : modifierOrder) {
        if (!flags.contains(m)) {
            continue;
        }
        const auto code = modifierCode(modifierKeyOf(m));
        if (code && !isDown(*code) && std::find(pressed.begin(), pressed.end(), *code) == pressed.end()) {
            fake(XCB_KEY_PRESS, *code);
            pressed.push_back(*code);
        }
    }
    return pressed;
}

void Connection::releaseModifiers(const std::vector<xcb_keycode_t>& pressed) {
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        fake(XCB_KEY_RELEASE, *it);
    }
}

std::optional<Keymap> Connection::keymap() {
    const int count = maxKeycode - minKeycode + 1;
    const auto mapping = x11::reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, minKeycode, static_cast<std::uint8_t>(count)), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return std::nullopt;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    return Keymap{minKeycode, mapping->keysyms_per_keycode, std::vector<xcb_keysym_t>(syms, syms + length)};
}

std::optional<ModifierRows> Connection::modifierMapping() {
    const auto mapping = x11::reply(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!mapping) {
        return std::nullopt;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const std::size_t perModifier = mapping->keycodes_per_modifier;
    ModifierRows rows(8);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t i = 0; i < perModifier; ++i) {
            if (const xcb_keycode_t code = codes[row * perModifier + i]; code != 0) {
                rows[row].push_back(code);
            }
        }
    }
    return rows;
}

void Connection::readModifiers() {
    modifiersStale = false;
    modifierCodes = {};
    const auto rows = modifierMapping();
    const auto map = keymap();
    if (rows && map) {
        modifierCodes = modifierKeysOf(*rows, *map);
    }
}

// A key code that types `keysym`: one already bound to it, a spare one not
// bound yet, or the binding used longest ago, rebound.
std::optional<xcb_keycode_t> Connection::bind(xcb_keysym_t keysym, Keymap& map) {
    // A new layout loaded meanwhile may have taken our key codes: those are
    // not ours to use or to give back any more.
    std::erase_if(bindings_, [&](const Binding& b) { return !map.holds(b.code, b.keysym); });
    ++uses_;
    for (Binding& binding : bindings_) {
        if (binding.keysym == keysym) {
            binding.lastUse = uses_;
            return binding.code;
        }
    }
    Binding* slot = nullptr;
    if (bindings_.size() < static_cast<std::size_t>(XTestInputPoster::spareKeys)) {
        const auto rows = modifierMapping();
        const auto modifiers = rows ? keysOf(*rows) : std::vector<xcb_keycode_t>{};
        for (int code = maxKeycode; code >= minKeycode && !slot; --code) {
            const auto key = static_cast<xcb_keycode_t>(code);
            const bool bound = std::any_of(bindings_.begin(), bindings_.end(),
                                           [key](const Binding& b) { return b.code == key; });
            if (map.has(key) && map.empty(key) && !bound && !isDown(key) &&
                std::find(modifiers.begin(), modifiers.end(), key) == modifiers.end()) {
                slot = &bindings_.emplace_back(Binding{.code = key});
            }
        }
    }
    if (!slot) {
        for (Binding& binding : bindings_) {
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
        std::erase_if(bindings_, [code](const Binding& b) { return b.code == code; });
        return std::nullopt;
    }
    std::copy(syms.begin(), syms.end(), map.of(code).begin());
    slot->keysym = keysym;
    slot->lastUse = uses_;
    return code;
}

// The keyboard mapping as the server has it, read once and kept up to date
// with our own bindings; read again once someone else changed it.
Keymap* Connection::currentKeys() {
    if (!keys_) {
        keys_ = keymap();
    }
    return keys_ ? &*keys_ : nullptr;
}

// Gives every key code still bound by us its empty mapping back.
void Connection::unbindAll() {
    if (bindings_.empty()) {
        return;
    }
    keys_.reset();
    if (auto map = keymap()) {
        for (const Binding& binding : bindings_) {
            if (map->holds(binding.code, binding.keysym)) {
                const std::vector<xcb_keysym_t> empty(map->perKey, noSymbol);
                xcb_change_keyboard_mapping(c, 1, binding.code, map->perKey, empty.data());
            }
        }
    }
    bindings_.clear();
}

// The key for a keysym: the first key whose plain symbol it is, else a spare
// one bound to it.
std::optional<xcb_keycode_t> Connection::keyFor(xcb_keysym_t keysym, Keymap& map) {
    for (int code = minKeycode; code <= maxKeycode; ++code) {
        const auto key = static_cast<xcb_keycode_t>(code);
        if (map.has(key) && map.of(key)[0] == keysym) {
            return key;
        }
    }
    return bind(keysym, map);
}

double Connection::readDoubleClickInterval() {
    const auto milliseconds = x11::readXsettingsInteger(c, root, "Net/DoubleClickTime");
    return milliseconds && *milliseconds > 0 ? *milliseconds / 1000.0
                                             : XTestInputPoster::defaultDoubleClickInterval;
}

bool Connection::post(const InputEvent& event) {
    return std::visit([this](const auto& e) { return postOne(e); }, event);
}

bool Connection::postOne(const PointerMoveEvent& move) {
    const auto modifiers = pressModifiers(move.flags);
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, pixel(move.to.x), pixel(move.to.y),
                        0);
    releaseModifiers(modifiers);
    return false;
}

// Applications count double clicks themselves, by the desktop's double-click
// time: X events carry no click count.
bool Connection::postOne(const MouseButtonEvent& click) {
    const std::uint8_t button = click.button == MouseButton::left ? leftButton : rightButton;
    const auto modifiers = pressModifiers(click.flags);
    fake(click.down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
    releaseModifiers(modifiers);
    std::erase(buttonsDown_, button);
    if (click.down) {
        buttonsDown_.push_back(button);
    }
    return click.down;
}

bool Connection::postOne(const ScrollEvent& scroll) {
    const std::int32_t vertical = scrolled(verticalRemainder_, scroll.vertical);
    const std::int32_t horizontal = scrolled(horizontalRemainder_, scroll.horizontal);
    if (vertical == 0 && horizontal == 0) {
        return false;
    }
    const auto modifiers = pressModifiers(scroll.flags);
    auto turn = [this](std::int32_t clicks, std::uint8_t positive, std::uint8_t negative) {
        for (std::int32_t i = 0; i < std::abs(clicks); ++i) {
            fake(XCB_BUTTON_PRESS, clicks > 0 ? positive : negative);
            fake(XCB_BUTTON_RELEASE, clicks > 0 ? positive : negative);
        }
    };
    turn(vertical, wheelUp, wheelDown);
    turn(horizontal, wheelLeft, wheelRight);
    releaseModifiers(modifiers);
    return false;
}

bool Connection::postOne(const KeyEvent& key) {
    if (const auto modifier = modifierOfKey(key.code)) {
        pressModifier(*modifier, key.down);
        return false;
    }
    const auto code = static_cast<xcb_keycode_t>(key.code + keyCodeOffset);
    if (key.down) {
        pressKey(code);
    } else {
        releaseKey(code);
    }
    return false;
}

bool Connection::postOne(const CharacterEvent& character) {
    Keymap* map = currentKeys();
    if (!map) {
        return false;
    }
    for (const xcb_keysym_t keysym : keysymsOf(character.character)) {
        if (const auto code = bind(keysym, *map)) {
            fake(XCB_KEY_PRESS, *code);
            fake(XCB_KEY_RELEASE, *code);
        }
    }
    return false;
}

bool Connection::postOne(const SystemKeyEvent& system) {
    if (system.down) {
        Keymap* map = currentKeys();
        const auto code = map ? keyFor(*keysymOf(system.key), *map) : std::nullopt;
        if (code) {
            pressKey(*code);
            systemKeysDown_[system.key] = *code;
        }
    } else if (const auto held = systemKeysDown_.find(system.key); held != systemKeysDown_.end()) {
        releaseKey(held->second);
        systemKeysDown_.erase(held);
    }
    return false;
}

Shortcut Connection::inputSourceShortcut() {
    if (modifiersStale) {
        readModifiers();
    }
    return inputSourceShortcutOf(shortcuts_ ? shortcuts_->inputSourceSwitch() : std::vector<std::string>{},
                                 modifierCodes);
}

// The modifiers go down first, those not down already, and come up after
// the key, in reverse.
bool Connection::postOne(const InputSourceKeyEvent& inputSource) {
    if (!inputSource.down) {
        for (auto it = inputSourceDown_.rbegin(); it != inputSourceDown_.rend(); ++it) {
            releaseKey(*it);
        }
        inputSourceDown_.clear();
        return false;
    }
    Keymap* map = currentKeys();
    if (!map || !inputSourceDown_.empty()) {
        return false;
    }
    const Shortcut shortcut = inputSourceShortcut();
    const auto key = keyFor(shortcut.keysym, *map);
    if (!key) {
        return false;
    }
    for (const ModifierKey m : shortcut.modifiers) {
        if (const auto code = modifierCode(m); code && !isDown(*code)) {
            pressKey(*code);
            inputSourceDown_.push_back(*code);
        }
    }
    pressKey(*key);
    inputSourceDown_.push_back(*key);
    return false;
}

void Connection::releaseAll() {
    for (auto it = keysDown_.rbegin(); it != keysDown_.rend(); ++it) {
        fake(XCB_KEY_RELEASE, *it);
    }
    for (const std::uint8_t button : buttonsDown_) {
        fake(XCB_BUTTON_RELEASE, button);
    }
    keysDown_.clear();
    buttonsDown_.clear();
    systemKeysDown_.clear();
    inputSourceDown_.clear();
    modifiersDown_ = {};
    verticalRemainder_ = 0;
    horizontalRemainder_ = 0;
    unbindAll();
}

} // namespace halvorine::xtest
