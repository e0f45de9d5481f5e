#include "x11_display.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <unistd.h>

namespace halvorine::x11 {

ConnectionHandle connect(const std::string& name, xcb_screen_t** screen) {
    int screenNumber = 0;
    ConnectionHandle connection(xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber));
    if (xcb_connection_has_error(connection.get())) {
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return nullptr;
    }
    *screen = screens.data;
    return connection;
}

bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (type && std::string_view(type) == "wayland") || (display && *display);
}

EventWatch::EventWatch(const std::string& displayName, const Select& select, Handle handle,
                       std::function<void()> onChange)
    : handle_(std::move(handle)), onChange_(std::move(onChange)) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0 || !select(connection_, screens.data->root)) {
        return;
    }
    // A round trip, so the selection has reached the server before we return.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0 || xcb_connection_has_error(connection_)) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

EventWatch::~EventWatch() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
    }
    // Also frees a connection that failed, as it must be.
    xcb_disconnect(connection_);
}

bool EventWatch::watching() const {
    return thread_.joinable() && !xcb_connection_has_error(connection_);
}

void EventWatch::run() {
    for (;;) {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            changed = handle_(*event) || changed;
            free(event);
        }
        if (xcb_connection_has_error(connection_)) {
            // The server is gone: its configuration can no longer change
            // under us, and whoever reads it next finds no display.
            onChange_();
            return;
        }
        if (changed) {
            onChange_();
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
    }
}

} // namespace halvorine::x11
