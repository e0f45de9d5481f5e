#pragma once

#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"
#include "halvorine/engine/ports/display_list.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvorine {

// A capture that could not begin, or a pointer setting the capture refused.
// The text is shown to the user as it stands.
class DisplayCaptureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One complete picture of the captured display.
struct CapturedFrame {
    // BGRA at the display's size in pixels. It comes from a small pool of the
    // capture's own: hold it only as long as needed, or the capture stalls.
    PixelBuffer pixels;
    // What differs from the previous frame of this capture, in the frame's
    // pixels and inside it. The first frame of a capture, and the first after
    // the pointer setting changed, report the whole frame.
    std::vector<PixelRect> damage;
};

// Why a capture ended on its own.
enum class DisplayCaptureEnd {
    // The display no longer has the place it had on the screen: unplugged,
    // its mode changed, or the screen laid out anew. The displays are worth
    // reading again; another capture of one of them may well work.
    displayGone,
    // Nothing can be captured any more: the connection to the display server
    // was lost.
    connectionLost,
};

// Captures one display, once: a new capture run makes a new object. Frames
// come only when something changed on the screen (or, while the capture
// draws the pointer, when the pointer moved or changed shape); a still screen
// delivers nothing. The windows of this application never appear in a frame.
class DisplayCapture {
  public:
    using OnFrame = std::function<void(CapturedFrame frame)>;
    // The capture ended on its own (the display went away, the server quit);
    // no frame follows. The text is shown to the user as it stands.
    using OnStop = std::function<void(DisplayCaptureEnd why, const std::string& error)>;

    virtual ~DisplayCapture() = default;

    // Begins capturing `display`, with the pointer drawn into the frames when
    // `showsPointer` (at its natural size) and left out otherwise. Both
    // callbacks run on the capture's own thread, one at a time, never inside
    // `start`. Throws DisplayCaptureError when the capture cannot begin.
    virtual void start(const DisplayInfo& display, bool showsPointer, OnFrame onFrame, OnStop onStop) = 0;

    // Changes whether the frames carry the pointer; frames delivered after it
    // returns follow the new setting. Throws DisplayCaptureError when the
    // capture refuses (it is not running).
    virtual void setShowsPointer(bool showsPointer) = 0;

    // Ends the capture and waits for its thread: no callback runs after it
    // returns. A second call does nothing. Never call it from a callback.
    virtual void stop() = 0;
};

// Makes the capture for each capture run.
class DisplayCaptureFactory {
  public:
    virtual ~DisplayCaptureFactory() = default;
    virtual std::unique_ptr<DisplayCapture> create() = 0;
};

} // namespace halvorine
