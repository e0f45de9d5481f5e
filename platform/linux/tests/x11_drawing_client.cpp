#include "x11_drawing_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

namespace halvorine {

DrawingClient::DrawingClient(const std::string& display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;
    gc_ = xcb_generate_id(connection_);
    // Drawing on the root window must reach the windows' areas too, or a
    // window left behind would shield its area from later drawing.
    const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
    xcb_create_gc(connection_, gc_, root_, XCB_GC_SUBWINDOW_MODE, values);
    sync();
}

DrawingClient::~DrawingClient() {
    xcb_disconnect(connection_);
}

bool DrawingClient::connected() const {
    return !xcb_connection_has_error(connection_) && root_ != 0;
}

void DrawingClient::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void DrawingClient::setRootBackground(std::uint32_t rgb) {
    xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
    sync();
}

void DrawingClient::put(std::uint32_t drawable, std::uint32_t gc, const PixelBuffer& picture, int fromRow,
                        int rows, int top) {
    const std::uint8_t depth = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root_depth;
    // A frame-sized picture is larger than one request may be: strips of
    // whole rows, each within the server's limit.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * PixelBuffer::bytesPerPixel;
    const std::size_t requestBytes = std::size_t{4} * xcb_get_maximum_request_length(connection_) - 64;
    const int stripRows = std::max(1, static_cast<int>(requestBytes / rowBytes));
    std::string strip;
    for (int done = 0; done < rows; done += stripRows) {
        const int count = std::min(stripRows, rows - done);
        strip.clear();
        for (int y = fromRow + done; y < fromRow + done + count; ++y) {
            strip.append(reinterpret_cast<const char*>(picture.row(y % picture.height())), rowBytes);
        }
        xcb_put_image(
            connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<std::uint16_t>(picture.width()),
            static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(top + done), 0, depth,
            static_cast<std::uint32_t>(strip.size()), reinterpret_cast<const std::uint8_t*>(strip.data()));
    }
}

void DrawingClient::setBackgroundPicture(Window window, const PixelBuffer& picture) {
    const std::uint8_t depth = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root_depth;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, depth, pixmap, root_, static_cast<std::uint16_t>(picture.width()),
                      static_cast<std::uint16_t>(picture.height()));
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
    put(pixmap, gc, picture, 0, picture.height(), 0);
    xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
    // The window keeps its background; our names for it can go.
    xcb_free_gc(connection_, gc);
    xcb_free_pixmap(connection_, pixmap);
    sync();
}

void DrawingClient::scrollUp(int rows, const PixelBuffer& source, int sourceRow) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr);
    if (!geometry) {
        return;
    }
    const int width = geometry->width;
    const int height = geometry->height;
    std::free(geometry);
    xcb_copy_area(connection_, root_, root_, gc_, 0, static_cast<std::int16_t>(rows), 0, 0,
                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height - rows));
    put(root_, gc_, source, sourceRow, rows, height - rows);
    sync();
}

void DrawingClient::fill(Window window, const PixelRect& rect, std::uint32_t rgb) {
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t r{static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                            static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height)};
    xcb_poly_fill_rectangle(connection_, window, gc_, 1, &r);
    sync();
}

DrawingClient::Window DrawingClient::createWindow(Window parent, const PixelRect& rect, std::uint32_t rgb) {
    const Window window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent, static_cast<std::int16_t>(rect.x),
                      static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                      static_cast<std::uint16_t>(rect.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    sync();
    return window;
}

void DrawingClient::setProperty(Window window, std::string_view name, bool present) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    if (!atom) {
        return;
    }
    if (present) {
        const std::uint32_t one = 1;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                            &one);
    } else {
        xcb_delete_property(connection_, window, atom->atom);
    }
    std::free(atom);
    sync();
}

void DrawingClient::map(Window window) {
    xcb_map_window(connection_, window);
    sync();
}

void DrawingClient::unmap(Window window) {
    xcb_unmap_window(connection_, window);
    sync();
}

void DrawingClient::move(Window window, int x, int y) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void DrawingClient::reparent(Window window, Window parent, int x, int y) {
    xcb_reparent_window(connection_, window, parent, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y));
    sync();
}

void DrawingClient::destroy(Window window) {
    xcb_destroy_window(connection_, window);
    sync();
}

void DrawingClient::setRootPointer(int width, int height, std::uint32_t rgb, int hotX, int hotY) {
    // A one-bit shape, set everywhere, shown in the foreground colour.
    const xcb_pixmap_t shape = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, 1, shape, root_, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    const xcb_gcontext_t ones = xcb_generate_id(connection_);
    const std::uint32_t foreground = 1;
    xcb_create_gc(connection_, ones, shape, XCB_GC_FOREGROUND, &foreground);
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(connection_, shape, ones, 1, &all);
    const xcb_cursor_t cursor = xcb_generate_id(connection_);
    auto wide = [](std::uint32_t byte) { return static_cast<std::uint16_t>(byte * 257); };
    xcb_create_cursor(connection_, cursor, shape, shape, wide((rgb >> 16) & 0xff), wide((rgb >> 8) & 0xff),
                      wide(rgb & 0xff), 0, 0, 0, static_cast<std::uint16_t>(hotX),
                      static_cast<std::uint16_t>(hotY));
    xcb_change_window_attributes(connection_, root_, XCB_CW_CURSOR, &cursor);
    xcb_free_cursor(connection_, cursor);
    xcb_free_gc(connection_, ones);
    xcb_free_pixmap(connection_, shape);
    sync();
}

} // namespace halvorine
