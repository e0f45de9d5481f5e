#pragma once

// An X client of the benchmark's own that notes when pointer motions and key
// presses reach the screen: a window over the whole screen, on a connection
// and a thread of its own, so arrival times are read as the events come
// rather than when the benchmark next looks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace halvorine::bench {

class XEventWatch {
  public:
    using Clock = std::chrono::steady_clock;
    struct Event {
        Clock::time_point at;
        bool motion = false; // else a key press
        // Where the pointer was, on the root window (motions only).
        int x = 0;
        int y = 0;
    };

    // `display` empty: DISPLAY. With `focus` the window takes the keyboard
    // focus, so key presses reach it.
    XEventWatch(const std::string& display, bool focus) {
        connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                                               XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, width_, height_, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
        // Focus only goes to a window on screen.
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped) {
                break;
            }
        }
        if (focus) {
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
            std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        }
        ready_ = true;
        thread_ = std::thread([this] { run(); });
    }

    ~XEventWatch() {
        if (thread_.joinable()) {
            // Destroying the window wakes the thread with its last event.
            stopping_ = true;
            xcb_destroy_window(connection_, window_);
            xcb_flush(connection_);
            thread_.join();
        }
        xcb_disconnect(connection_);
    }

    XEventWatch(const XEventWatch&) = delete;
    XEventWatch& operator=(const XEventWatch&) = delete;

    bool ready() const { return ready_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Puts the pointer at (x, y) and forgets every event until it is there.
    bool warp(int x, int y) {
        xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y));
        xcb_flush(connection_);
        std::unique_lock lock(mutex_);
        const bool there = arrived_.wait_for(lock, std::chrono::seconds(5), [&] {
            return !events_.empty() && events_.back().motion && events_.back().x == x &&
                   events_.back().y == y;
        });
        events_.clear();
        return there;
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

    // When event number `seen` (counting from 0) arrived; none when it has
    // not within `limit` (the server is gone).
    std::optional<Clock::time_point> next(std::size_t seen, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, limit, [&] { return events_.size() > seen; })) {
            return std::nullopt;
        }
        return events_[seen].at;
    }

    // Waits until more than `seen` events have arrived, each wait ending
    // when none came for `quiet`, and until `wanted` are in; the events so
    // far.
    std::vector<Event> await(std::size_t wanted, std::chrono::milliseconds quiet) {
        std::unique_lock lock(mutex_);
        for (std::size_t seen = events_.size(); seen < wanted; seen = events_.size()) {
            if (!arrived_.wait_for(lock, quiet, [&] { return events_.size() > seen; })) {
                break;
            }
        }
        return events_;
    }

  private:
    void run() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const Clock::time_point at = Clock::now();
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MOTION_NOTIFY || type == XCB_KEY_PRESS) {
                Event seen{.at = at, .motion = type == XCB_MOTION_NOTIFY};
                if (seen.motion) {
                    const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
                    seen.x = motion->root_x;
                    seen.y = motion->root_y;
                }
                std::lock_guard lock(mutex_);
                events_.push_back(seen);
                arrived_.notify_all();
            }
            std::free(event);
            if (type == XCB_DESTROY_NOTIFY && stopping_) {
                return;
            }
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool ready_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Event> events_;
};

} // namespace halvorine::bench
