#pragma once

#include "halvorine/engine/ports/display_capture.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace halvorine {

// The X window property that keeps a window out of every captured frame:
// the capture paints the window's rectangle (borders included) black. Its
// type and value do not matter, only that it is there. The application puts
// it on each of its own windows (top-level and pop-up) before mapping them:
// a window that gains it only after it was mapped may already have been in a
// frame. The window may sit inside a window manager's frame (down to a
// wrapper inside the frame), but only the window itself goes black: the
// frame's title bar still shows, so keep its title plain. The whole
// rectangle goes black even where another window covers part of it.
inline constexpr std::string_view x11CaptureExclusionProperty = "_HALVORINE_CAPTURE_EXCLUDED";

// Captures one RandR monitor's rectangle of the X screen on a connection and
// a thread of its own: XShmGetImage into two shared-memory frames made
// once, XDAMAGE so a still screen costs nothing, at most 30 grabs a second.
// The capture controller encodes at most 30 frames a second and submits on
// arrival, so grabbing faster would only copy frames it throws away, at a
// few milliseconds of the X server's time each at sharp size.
//
// The frames are BGRA at the monitor's size in pixels; the fourth byte of
// each pixel is whatever the server keeps there (a 24-bit screen has no
// alpha), which nothing downstream reads. A frame is never written while
// any copy of it is held: with both held nothing is grabbed, and the changes
// wait for one to come back. A consumer may keep its newest frame until the
// next one arrives, since the other buffer takes that grab; one that keeps
// more stops the capture until it lets go.
//
// start, setShowsPointer and stop are called from one thread at a time;
// setShowsPointer may also be called from the frame callback.
class X11DisplayCapture : public DisplayCapture {
  public:
    struct Options {
        // The X display; $DISPLAY when empty.
        std::string display;
    };

    X11DisplayCapture();
    explicit X11DisplayCapture(Options options);
    ~X11DisplayCapture() override;
    X11DisplayCapture(const X11DisplayCapture&) = delete;
    X11DisplayCapture& operator=(const X11DisplayCapture&) = delete;

    void start(const DisplayInfo& display, bool showsPointer, OnFrame onFrame, OnStop onStop) override;
    void setShowsPointer(bool showsPointer) override;
    void stop() override;

  private:
    struct Run;
    Options options_;
    std::unique_ptr<Run> run_;
};

class X11DisplayCaptureFactory : public DisplayCaptureFactory {
  public:
    X11DisplayCaptureFactory() = default;
    explicit X11DisplayCaptureFactory(X11DisplayCapture::Options options) : options_(std::move(options)) {}
    std::unique_ptr<DisplayCapture> create() override {
        return std::make_unique<X11DisplayCapture>(options_);
    }

  private:
    X11DisplayCapture::Options options_;
};

} // namespace halvorine
