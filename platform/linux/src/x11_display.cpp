#include "x11_display.hpp"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace halvorine::x11 {

namespace {

// Xlib's own handler for a lost connection ends the process, whoever's
// connection it was; the per-connection exit handler below only gets its say
// when this one returns. Process-wide by Xlib's design: for connections
// without an exit handler of their own, Xlib's default one still ends the
// process after this returns, so nobody else's connection changes behaviour.
int ignoreLostConnection(Display*) {
    return 0;
}

void markLost(Display*, void* lost) {
    if (lost) {
        static_cast<std::atomic<bool>*>(lost)->store(true);
    }
}

} // namespace

DisplayHandle open(const std::string& name, std::atomic<bool>* lost) {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetIOErrorHandler(ignoreLostConnection); });
    DisplayHandle display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (display) {
        XSetIOErrorExitHandler(display.get(), markLost, lost);
    }
    return display;
}

EventWatch::EventWatch(const std::string& displayName, const Select& select, Handle handle,
                       std::function<void()> onChange)
    : display_(open(displayName, &lost_)), handle_(std::move(handle)), onChange_(std::move(onChange)) {
    if (!display_ || !select(display_.get())) {
        return;
    }
    // The selection must have reached the server before we return.
    XSync(display_.get(), False);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0 || lost_) {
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
}

void EventWatch::run() {
    Display* display = display_.get();
    for (;;) {
        bool changed = false;
        while (!lost_ && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            changed = handle_(display, event) || changed;
        }
        if (lost_) {
            // Closed here: Xlib leaves the connection marked as being read
            // by this thread, and closing it from another one waits forever.
            display_.reset();
            // The server is gone: its configuration can no longer change
            // under us, and whoever reads it next finds no display.
            onChange_();
            return;
        }
        if (changed) {
            onChange_();
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
    }
}

} // namespace halvorine::x11
