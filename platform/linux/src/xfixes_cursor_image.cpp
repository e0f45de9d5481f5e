#include "xfixes_cursor_image.hpp"

#include "x11_display.hpp"

#include <cstddef>
#include <cstdint>

namespace halvorine::x11 {

bool announceXFixes(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!extension || !extension->present) {
        return false;
    }
    const auto version = reply(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    return version && version->major_version >= 2;
}

std::optional<CursorImage> cursorImage(const xcb_xfixes_get_cursor_image_reply_t& image,
                                       const Rect& display) {
    // XCB hands out the protocol's 32-bit pixels; Xlib would widen each to an
    // unsigned long.
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(&image);
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(&image);
    if (image.width == 0 || image.height == 0 || !pixels ||
        count != static_cast<int>(image.width) * static_cast<int>(image.height)) {
        return std::nullopt;
    }
    CursorImage result;
    result.width = image.width;
    result.height = image.height;
    result.hotSpot = {static_cast<double>(image.xhot), static_cast<double>(image.yhot)};
    result.position = {image.x - display.x, image.y - display.y};
    result.pixels.resize(static_cast<std::size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
        // Premultiplied 32-bit ARGB, stored as B, G, R, A bytes.
        const std::uint32_t argb = pixels[i];
        const std::size_t at = static_cast<std::size_t>(i) * 4;
        result.pixels[at + 0] = static_cast<std::uint8_t>(argb);
        result.pixels[at + 1] = static_cast<std::uint8_t>(argb >> 8);
        result.pixels[at + 2] = static_cast<std::uint8_t>(argb >> 16);
        result.pixels[at + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
    return result;
}

} // namespace halvorine::x11
