#include "halvorine/platform/xrandr_display_list.hpp"

#include "x11_display.hpp"

#include <algorithm>
#include <cstdint>
#include <xcb/randr.h>

namespace halvorine {

namespace {

constexpr std::uint32_t outputlessBit = 0x80000000u;

} // namespace

struct XRandrDisplayList::Watch {
    x11::ChangeCallback onChange;
    // Learnt when the events are selected, before the watch thread starts.
    std::uint8_t randrEventBase = 0;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::unique_ptr<x11::EventWatch> events;
};

XRandrDisplayList::XRandrDisplayList() : XRandrDisplayList(Options{}) {}

XRandrDisplayList::XRandrDisplayList(Options options)
    : options_(std::move(options)), watch_(std::make_unique<Watch>()) {
    Watch* watch = watch_.get();
    auto select = [watch](xcb_connection_t* connection, xcb_window_t root) {
        const auto version = x11::reply(
            xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_randr_id);
        if (!version || !extension || !extension->present) {
            return false;
        }
        watch->randrEventBase = extension->first_event;
        watch->root = root;
        xcb_randr_select_input(connection, root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        // Monitors added or removed by hand (xrandr --setmonitor) change no
        // output or CRTC: the server tells only with a ConfigureNotify on the
        // root window.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        return true;
    };
    auto handle = [watch](const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY) {
            return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == watch->root;
        }
        return type == watch->randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
               type == watch->randrEventBase + XCB_RANDR_NOTIFY;
    };
    watch->events =
        std::make_unique<x11::EventWatch>(options_.display, select, handle, [watch] { watch->onChange(); });
}

XRandrDisplayList::~XRandrDisplayList() = default;

std::optional<std::vector<DisplayInfo>> XRandrDisplayList::displays() {
    xcb_screen_t* screen = nullptr;
    const auto connection = x11::connect(options_.display, &screen);
    if (!connection) {
        return std::nullopt;
    }
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    const auto version =
        extension && extension->present
            ? x11::reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr))
            : x11::reply<xcb_randr_query_version_reply_t>(nullptr);
    if (xcb_connection_has_error(c)) {
        return std::nullopt;
    }
    if (!version || (version->major_version == 1 && version->minor_version < 5)) {
        return std::vector<DisplayInfo>{{
            .id = 0,
            .name = "screen",
            .bounds = {.x = 0,
                       .y = 0,
                       .width = static_cast<double>(screen->width_in_pixels),
                       .height = static_cast<double>(screen->height_in_pixels)},
            .primary = true,
        }};
    }
    const auto monitors =
        x11::reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
    if (!monitors) {
        return std::nullopt;
    }
    std::vector<DisplayInfo> list;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
        list.push_back({
            .id = monitor.nOutput > 0 ? static_cast<std::uint32_t>(outputs[0])
                                      : static_cast<std::uint32_t>(monitor.name) | outputlessBit,
            .name = {},
            .bounds = {.x = static_cast<double>(monitor.x),
                       .y = static_cast<double>(monitor.y),
                       .width = static_cast<double>(monitor.width),
                       .height = static_cast<double>(monitor.height)},
            .primary = monitor.primary != 0,
        });
        names.push_back(xcb_get_atom_name(c, monitor.name));
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const auto name = x11::reply(xcb_get_atom_name_reply(c, names[i], nullptr))) {
            list[i].name.assign(xcb_get_atom_name_name(name.get()),
                                static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        }
    }
    auto primary =
        std::find_if(list.begin(), list.end(), [](const DisplayInfo& info) { return info.primary; });
    if (primary == list.end()) {
        // Without a primary output (Xvfb, or nobody chose one) the first real
        // monitor stands in for it; virtual ones may come before it in the
        // server's list.
        primary = std::find_if(list.begin(), list.end(),
                               [](const DisplayInfo& info) { return (info.id & outputlessBit) == 0; });
        if (primary == list.end()) {
            primary = list.begin();
        }
        if (primary != list.end()) {
            primary->primary = true;
        }
    }
    if (primary != list.end()) {
        std::rotate(list.begin(), primary, primary + 1);
    }
    return list;
}

void XRandrDisplayList::setOnChange(std::function<void()> onChange) {
    watch_->onChange.set(std::move(onChange));
}

} // namespace halvorine
