#include "halvorine/platform/xkb_keyboard_layout_source.hpp"

#include "x11_display.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// xcb/xkb.h names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace halvorine {

namespace {

// Where setxkbmap and the desktops record the layouts they loaded.
constexpr const char* rulesNamesProperty = "_XKB_RULES_NAMES";

std::vector<std::string_view> splitCommas(std::string_view list) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto comma = list.find(',');
        parts.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos) {
            return parts;
        }
        list.remove_prefix(comma + 1);
    }
}

// The property holds NUL-terminated texts: rules, model, layouts, variants,
// options.
std::optional<std::vector<std::string>> rulesNames(xcb_connection_t* c, xcb_window_t root) {
    const auto atom = x11::reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, true, std::char_traits<char>::length(rulesNamesProperty), rulesNamesProperty),
        nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const auto property = x11::reply(xcb_get_property_reply(
        c, xcb_get_property(c, false, root, atom->atom, XCB_ATOM_STRING, 0, 4096), nullptr));
    if (!property || property->type != XCB_ATOM_STRING || property->format != 8) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::string_view text(static_cast<const char*>(xcb_get_property_value(property.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
    while (!text.empty()) {
        const auto end = text.find('\0');
        names.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return names;
}

} // namespace

struct XkbKeyboardLayoutSource::Watch {
    x11::ChangeCallback onChange;
    // The layout last read, and the count of changes seen when it was read:
    // while the watch runs, nothing can change it unseen, so it is read from
    // the server only after a change (the controller asks every second).
    std::mutex mutex;
    std::uint64_t changes = 0;
    std::optional<std::pair<std::uint64_t, std::optional<Layout>>> read;
    // Learnt when the events are selected, before the watch thread starts.
    xcb_atom_t rulesNames = XCB_ATOM_NONE;
    std::uint8_t xkbEventType = 0;
    std::unique_ptr<x11::EventWatch> events;
};

std::optional<KeyboardLayout> XkbKeyboardLayoutSource::phoneLayout(const Layout& layout) {
    if (layout.layout == "us" &&
        (layout.variant.empty() || layout.variant == "mac" || layout.variant == "intl")) {
        return KeyboardLayout::latin;
    }
    if (layout.layout == "gb" && layout.variant.empty()) {
        return KeyboardLayout::latin;
    }
    if (layout.layout == "kr") {
        return KeyboardLayout::korean;
    }
    return std::nullopt;
}

XkbKeyboardLayoutSource::Layout
XkbKeyboardLayoutSource::activeLayout(std::string_view layouts, std::string_view variants, unsigned group) {
    const auto layoutList = splitCommas(layouts);
    const auto variantList = splitCommas(variants);
    const std::size_t index = group % layoutList.size();
    return {
        .layout = std::string(layoutList[index]),
        .variant = index < variantList.size() ? std::string(variantList[index]) : std::string(),
    };
}

XkbKeyboardLayoutSource::XkbKeyboardLayoutSource() : XkbKeyboardLayoutSource(Options{}) {}

XkbKeyboardLayoutSource::XkbKeyboardLayoutSource(Options options)
    : options_(std::move(options)), watch_(std::make_unique<Watch>()) {
    Watch* watch = watch_.get();
    auto select = [watch](xcb_connection_t* connection, xcb_window_t root) {
        const auto xkb = x11::reply(xcb_xkb_use_extension_reply(
            connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr));
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
        if (!xkb || !xkb->supported || !extension || !extension->present) {
            return false;
        }
        watch->xkbEventType = extension->first_event;
        // Group changes only: every other state change is a modifier going
        // up or down, which happens with each shifted letter.
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = details.newKeyboardDetails =
            XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY | XCB_XKB_NKN_DETAIL_DEVICE_ID;
        details.affectState = details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
        xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD,
                                  XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                                  0, 0, 0, &details);
        // A new keymap with the same key codes sends no new-keyboard event;
        // the rules names written after loading it tell us instead.
        const auto atom = x11::reply(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, false, std::char_traits<char>::length(rulesNamesProperty),
                            rulesNamesProperty),
            nullptr));
        if (!atom) {
            return false;
        }
        watch->rulesNames = atom->atom;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        return true;
    };
    auto handle = [watch](const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            return reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == watch->rulesNames;
        }
        return type == watch->xkbEventType;
    };
    watch->events = std::make_unique<x11::EventWatch>(options_.display, select, handle, [watch] {
        {
            const std::lock_guard lock(watch->mutex);
            ++watch->changes;
        }
        watch->onChange();
    });
}

XkbKeyboardLayoutSource::~XkbKeyboardLayoutSource() = default;

std::optional<XkbKeyboardLayoutSource::Layout> XkbKeyboardLayoutSource::currentXkbLayout() {
    Watch& watch = *watch_;
    std::uint64_t changes = 0;
    {
        const std::lock_guard lock(watch.mutex);
        if (watch.read && watch.read->first == watch.changes && watch.events->watching()) {
            return watch.read->second;
        }
        changes = watch.changes;
    }
    auto layout = readXkbLayout();
    const std::lock_guard lock(watch.mutex);
    // A change while it was read leaves it for the next reader to read again.
    watch.read.emplace(changes, layout);
    return layout;
}

std::optional<XkbKeyboardLayoutSource::Layout> XkbKeyboardLayoutSource::readXkbLayout() {
    xcb_screen_t* screen = nullptr;
    const auto connection = x11::connect(options_.display, &screen);
    if (!connection) {
        return std::nullopt;
    }
    xcb_connection_t* c = connection.get();
    const auto names = rulesNames(c, screen->root);
    if (!names || names->size() < 3) {
        return std::nullopt;
    }
    unsigned group = 0;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
    if (extension && extension->present) {
        const auto xkb = x11::reply(xcb_xkb_use_extension_reply(
            c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        if (xkb && xkb->supported) {
            if (const auto state = x11::reply(
                    xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr))) {
                group = state->group;
            }
        }
    }
    return activeLayout((*names)[2], names->size() > 3 ? (*names)[3] : "", group);
}

std::optional<KeyboardLayout> XkbKeyboardLayoutSource::current() {
    const auto layout = currentXkbLayout();
    return layout ? phoneLayout(*layout) : std::nullopt;
}

void XkbKeyboardLayoutSource::setOnChange(std::function<void()> onChange) {
    watch_->onChange.set(std::move(onChange));
}

} // namespace halvorine
