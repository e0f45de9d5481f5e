#pragma once

// An X client of the test's own that draws on the screen, makes windows and
// moves them, over XCB (Xlib's macros break GoogleTest's headers). Every call
// returns once the server has carried it out.

#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"

#include <cstdint>
#include <string>
#include <string_view>

struct xcb_connection_t;

namespace halvorine {

class DrawingClient {
  public:
    using Window = std::uint32_t;

    explicit DrawingClient(const std::string& display);
    ~DrawingClient();
    DrawingClient(const DrawingClient&) = delete;
    DrawingClient& operator=(const DrawingClient&) = delete;

    bool connected() const;
    Window root() const { return root_; }

    // Gives the root window a background of one colour and repaints it: what
    // the server paints wherever no window is, also after a window leaves.
    void setRootBackground(std::uint32_t rgb);
    // Gives `window` a background picture (BGRA) from its top-left corner:
    // on the root window it comes back wherever a window leaves, so it suits
    // a desktop that windows move over.
    void setBackgroundPicture(Window window, const PixelBuffer& picture);

    // Paints `rect` of `window` (the root window by default) in the colour
    // 0xRRGGBB.
    void fill(const PixelRect& rect, std::uint32_t rgb) { fill(root_, rect, rgb); }
    void fill(Window window, const PixelRect& rect, std::uint32_t rgb);

    // An unmapped window inside `parent` with a background of `rgb`, which
    // the server paints whenever the window is shown. Override-redirect, as
    // a window manager's frame is: Xvfb has no window manager.
    Window createWindow(Window parent, const PixelRect& rect, std::uint32_t rgb);
    // Puts or removes a property named `name` (a CARDINAL 1).
    void setProperty(Window window, std::string_view name, bool present);
    void map(Window window);
    void unmap(Window window);
    void move(Window window, int x, int y);
    void reparent(Window window, Window parent, int x, int y);
    void destroy(Window window);

    // Gives the root window a pointer of `width` × `height` pixels in one
    // opaque colour (0xRRGGBB) with its hot spot at (hotX, hotY).
    void setRootPointer(int width, int height, std::uint32_t rgb, int hotX, int hotY);

    // Moves what the root window shows up by `rows` and paints `rows` rows of
    // `source` (BGRA, as wide as the screen) from `sourceRow` on below it, as
    // a page scrolled one step does.
    void scrollUp(int rows, const PixelBuffer& source, int sourceRow);

  private:
    void sync();
    void put(std::uint32_t drawable, std::uint32_t gc, const PixelBuffer& picture, int fromRow, int rows,
             int top);

    xcb_connection_t* connection_ = nullptr;
    Window root_ = 0;
    std::uint32_t gc_ = 0;
};

} // namespace halvorine
