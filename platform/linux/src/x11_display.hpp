#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace halvorine::x11 {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using ConnectionHandle = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// A connection of its own to the X server called `name` ($DISPLAY when
// empty), for a few requests on the calling thread, and its default screen;
// null when it cannot be opened. A server that goes away meanwhile only
// makes the requests fail. Not through Xlib, where it may end the process:
// XOpenDisplay sends requests of its own before anyone can give the
// connection an exit handler, and libXext frees its record of a connection
// that loses its server while an extension is being set up, then reads it
// again.
ConnectionHandle connect(const std::string& name, xcb_screen_t** screen);

// Whether this process runs in a Wayland session, where the X display is
// XWayland's: it answers every check, yet shows and takes only the windows
// of X programs. Either variable tells: a login manager sets the first, and
// the compositor the second for the programs it starts.
bool waylandSession();

// The reply of an XCB request, freed with it.
template <class Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply> XcbReply<Reply> reply(Reply* r) {
    return XcbReply<Reply>(r, &std::free);
}

// Watches an X server on a connection and a thread of its own, and calls
// `onChange` once for every batch of events that `handle` calls a change.
// `select` runs before the constructor returns, so nothing that happens
// after it is missed. Without a server, or when `select` says no, nothing is
// watched. Stops when destroyed, or after telling of the server going away.
//
// Through XCB rather than Xlib: after an Xlib connection breaks, only the
// thread that saw it may touch it again (Xlib keeps its display lock for
// that thread), so a watch thread could never be stopped and its connection
// never closed. XCB just marks the connection as failed.
class EventWatch {
  public:
    using Select = std::function<bool(xcb_connection_t*, xcb_window_t root)>;
    using Handle = std::function<bool(const xcb_generic_event_t&)>;

    EventWatch(const std::string& displayName, const Select& select, Handle handle,
               std::function<void()> onChange);
    ~EventWatch();
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    // Whether it watches: false when it could not begin, and once the server
    // has gone (before it tells of that). From any thread.
    bool watching() const;

  private:
    void run();

    xcb_connection_t* connection_ = nullptr;
    Handle handle_;
    std::function<void()> onChange_;
    int stopFd_ = -1;
    std::thread thread_;
};

// A callback set from one thread and called from another.
class ChangeCallback {
  public:
    void set(std::function<void()> callback) {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
    }
    void operator()() const {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
        }
        if (callback) {
            callback();
        }
    }

  private:
    mutable std::mutex mutex_;
    std::function<void()> callback_;
};

} // namespace halvorine::x11
