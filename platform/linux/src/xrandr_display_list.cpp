#include "halvorine/platform/xrandr_display_list.hpp"

#include "x11_display.hpp"

#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cstdint>
#include <xcb/randr.h>

namespace halvorine {

namespace {

constexpr std::uint32_t outputlessBit = 0x80000000u;

bool hasMonitors(Display* display, int* eventBase) {
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XRRQueryExtension(display, eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 5));
}

std::string atomName(Display* display, Atom atom) {
    char* name = atom != None ? XGetAtomName(display, atom) : nullptr;
    if (!name) {
        return {};
    }
    std::string text(name);
    XFree(name);
    return text;
}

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
    const auto display = x11::open(options_.display);
    if (!display) {
        return std::nullopt;
    }
    Display* d = display.get();
    int eventBase = 0;
    if (!hasMonitors(d, &eventBase)) {
        const int screen = DefaultScreen(d);
        return std::vector<DisplayInfo>{{
            .id = 0,
            .name = "screen",
            .bounds = {.x = 0,
                       .y = 0,
                       .width = static_cast<double>(DisplayWidth(d, screen)),
                       .height = static_cast<double>(DisplayHeight(d, screen))},
            .primary = true,
        }};
    }
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    if (!monitors) {
        return std::nullopt;
    }
    std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> owner(monitors, &XRRFreeMonitors);
    std::vector<DisplayInfo> list;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        list.push_back({
            .id = monitor.noutput > 0 ? static_cast<std::uint32_t>(monitor.outputs[0])
                                      : static_cast<std::uint32_t>(monitor.name) | outputlessBit,
            .name = atomName(d, monitor.name),
            .bounds = {.x = static_cast<double>(monitor.x),
                       .y = static_cast<double>(monitor.y),
                       .width = static_cast<double>(monitor.width),
                       .height = static_cast<double>(monitor.height)},
            .primary = monitor.primary != 0,
        });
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
