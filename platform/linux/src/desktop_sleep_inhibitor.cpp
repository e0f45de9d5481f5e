#include "halvorine/platform/desktop_sleep_inhibitor.hpp"

#include "sd_bus_handles.hpp"

#include <cstdint>
#include <optional>

namespace halvorine {
namespace {

// What the desktops' inhibitors are asked to hold off.
constexpr std::uint32_t suspend = 4, idle = 8;
constexpr const char* application = "Halvorine";

// How an inhibitor is let go of: a call without a reply, with the cookie the
// desktop gave when there is one.
struct Release {
    sdbus::Method method;
    std::optional<std::uint32_t> cookie;
};

class DesktopHold : public SleepInhibitor::Hold {
  public:
    DesktopHold(sdbus::Bus bus, std::string path, Release release)
        : bus_(std::move(bus)), path_(std::move(path)), release_(release) {}
    DesktopHold(const DesktopHold&) = delete;
    DesktopHold& operator=(const DesktopHold&) = delete;
    // The connection closes right after; a desktop that misses the call
    // still lets go when we leave the bus.
    ~DesktopHold() override {
        sdbus::Method method = release_.method;
        method.path = path_.c_str();
        sdbus::send(bus_.get(), method, [this](sd_bus_message* call) {
            return release_.cookie ? sd_bus_message_append(call, "u", *release_.cookie) : 0;
        });
    }

  private:
    sdbus::Bus bus_;
    std::string path_;
    Release release_;
};

using Deadline = sdbus::Clock::time_point;

// The portal answers with the path of a request object; closing the request
// ends the inhibition.
// Each asks one desktop service; `nobody` tells whether the bus said that no
// one offers it.
std::unique_ptr<SleepInhibitor::Hold> portal(sdbus::Bus& bus, const std::string& why, Deadline deadline,
                                             bool& nobody) {
    const sdbus::Message reply = sdbus::call(
        bus.get(),
        {"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
         "org.freedesktop.portal.Inhibit", "Inhibit"},
        [&](sd_bus_message* call) {
            return sd_bus_message_append(call, "sua{sv}", "", suspend | idle, 1, "reason", "s", why.c_str());
        },
        deadline, &nobody);
    const char* handle = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "o", &handle) < 0) {
        return nullptr;
    }
    return std::make_unique<DesktopHold>(
        std::move(bus), handle,
        Release{{"org.freedesktop.portal.Desktop", nullptr, "org.freedesktop.portal.Request", "Close"}, {}});
}

// The session manager and the screen saver answer with a cookie that the
// release call hands back; they differ in their arguments and in how their
// release is spelt.
template <class Append>
std::unique_ptr<SleepInhibitor::Hold> withCookie(sdbus::Bus& bus, const sdbus::Method& inhibit,
                                                 const char* release, Append append, Deadline deadline,
                                                 bool& nobody) {
    const sdbus::Message reply = sdbus::call(bus.get(), inhibit, append, deadline, &nobody);
    std::uint32_t cookie = 0;
    if (!reply || sd_bus_message_read(reply.get(), "u", &cookie) < 0) {
        return nullptr;
    }
    return std::make_unique<DesktopHold>(
        std::move(bus), inhibit.path,
        Release{{inhibit.destination, nullptr, inhibit.interface, release}, cookie});
}

std::unique_ptr<SleepInhibitor::Hold> gnomeSession(sdbus::Bus& bus, const std::string& why, Deadline deadline,
                                                   bool& nobody) {
    return withCookie(
        bus, {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Inhibit"},
        "Uninhibit",
        [&](sd_bus_message* call) {
            return sd_bus_message_append(call, "susu", application, 0U, why.c_str(), suspend | idle);
        },
        deadline, nobody);
}

std::unique_ptr<SleepInhibitor::Hold> screenSaver(sdbus::Bus& bus, const std::string& why, Deadline deadline,
                                                  bool& nobody) {
    return withCookie(
        bus,
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
         "Inhibit"},
        "UnInhibit",
        [&](sd_bus_message* call) { return sd_bus_message_append(call, "ss", application, why.c_str()); },
        deadline, nobody);
}

// Without a session bus, or with none of the three on it, the desktop has
// no inhibitor to ask.
SleepInhibitor::Answer take(const DesktopSleepInhibitor::Options& options, const std::string& why) {
    const Deadline deadline = sdbus::Clock::now() + options.timeout;
    sdbus::Bus bus = sdbus::connect(options.busAddress, sdbus::DefaultBus::session);
    if (!bus) {
        return {nullptr, true};
    }
    // A desktop that is missing answers at once: the bus says nobody has
    // the name.
    bool missing = true;
    for (const auto ask : {&portal, &gnomeSession, &screenSaver}) {
        bool nobody = false;
        if (auto hold = ask(bus, why, deadline, nobody)) {
            return {std::move(hold)};
        }
        missing = missing && nobody;
    }
    return {nullptr, missing};
}

} // namespace

void DesktopSleepInhibitor::acquire(const std::string& why, OnAcquired done) {
    worker_->post([options = options_, why, done = std::move(done)] { done(take(options, why)); });
}

} // namespace halvorine
