#pragma once

#include <X11/Xlib.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace halvorine::x11 {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A connection of its own to the X server called `name` ($DISPLAY when
// empty); null when it cannot be opened. Losing the server later makes the
// connection's calls fail instead of ending the process, which Xlib does by
// default; `lost`, when given, is set when that happens.
DisplayHandle open(const std::string& name, std::atomic<bool>* lost = nullptr);

// Watches one X connection on a thread of its own and calls `onChange` once
// for every batch of events that `handle` calls a change. `select` runs
// before the constructor returns, so nothing that happens after it is
// missed. Without a server, or when `select` says no, nothing is watched.
// Stops when destroyed, or when the server goes away.
class EventWatch {
  public:
    using Select = std::function<bool(Display*)>;
    using Handle = std::function<bool(Display*, XEvent&)>;

    EventWatch(const std::string& displayName, const Select& select, Handle handle,
               std::function<void()> onChange);
    ~EventWatch();
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    bool watching() const { return thread_.joinable(); }

  private:
    void run();

    std::atomic<bool> lost_ = false;
    DisplayHandle display_;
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
