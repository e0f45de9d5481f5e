#include "halvorine/platform/xrandr_display_list.hpp"

#include "x11_display.hpp"

#include <X11/extensions/Xrandr.h>
#include <algorithm>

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
    int randrEventBase = -1;
    std::unique_ptr<x11::EventWatch> events;
};

XRandrDisplayList::XRandrDisplayList() : XRandrDisplayList(Options{}) {}

XRandrDisplayList::XRandrDisplayList(Options options)
    : options_(std::move(options)), watch_(std::make_unique<Watch>()) {
    Watch* watch = watch_.get();
    auto select = [watch](Display* display) {
        if (!hasMonitors(display, &watch->randrEventBase)) {
            return false;
        }
        XRRSelectInput(display, DefaultRootWindow(display),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        // Monitors added or removed by hand (xrandr --setmonitor) change no
        // output or CRTC: the server tells only with a ConfigureNotify on the
        // root window.
        XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
        return true;
    };
    auto handle = [watch](Display* display, XEvent& event) {
        if (event.type == watch->randrEventBase + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&event);
            return true;
        }
        if (event.type == ConfigureNotify) {
            return event.xconfigure.window == DefaultRootWindow(display);
        }
        return event.type == watch->randrEventBase + RRNotify;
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
