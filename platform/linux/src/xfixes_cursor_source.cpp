#include "halvorine/platform/xfixes_cursor_source.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace halvorine {
namespace {

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

} // namespace

// Over XCB rather than Xlib: a server that goes away mid-request leaves an
// XCB connection merely marked as failed, where libX11 unlocks a mutex it no
// longer holds on the way out.
struct XFixesCursorSource::Connection {
    std::unique_ptr<xcb_connection_t, Disconnect> xcb;
};

XFixesCursorSource::XFixesCursorSource() : XFixesCursorSource(Options{}) {}

XFixesCursorSource::XFixesCursorSource(Options options) : options_(std::move(options)) {}

XFixesCursorSource::~XFixesCursorSource() = default;

std::optional<CursorImage> XFixesCursorSource::current(const Rect& display) {
    if (!connection_) {
        std::unique_ptr<xcb_connection_t, Disconnect> xcb(
            xcb_connect(options_.display.empty() ? nullptr : options_.display.c_str(), nullptr));
        if (xcb_connection_has_error(xcb.get())) {
            return std::nullopt;
        }
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(xcb.get(), &xcb_xfixes_id);
        if (!extension || !extension->present) {
            return std::nullopt;
        }
        // The server hands out cursor images only to clients that said
        // which version they speak; images came with version 2.
        std::unique_ptr<xcb_xfixes_query_version_reply_t, FreeReply> version(xcb_xfixes_query_version_reply(
            xcb.get(),
            xcb_xfixes_query_version(xcb.get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        if (!version || version->major_version < 2) {
            return std::nullopt;
        }
        connection_ = std::make_unique<Connection>(Connection{std::move(xcb)});
    }
    xcb_connection_t* xcb = connection_->xcb.get();
    std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, FreeReply> image(
        xcb_xfixes_get_cursor_image_reply(xcb, xcb_xfixes_get_cursor_image(xcb), nullptr));
    if (!image) {
        // Most likely the server went away; the next call connects afresh.
        connection_.reset();
        return std::nullopt;
    }
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(image.get());
    if (image->width == 0 || image->height == 0 || !pixels ||
        count != static_cast<int>(image->width) * static_cast<int>(image->height)) {
        return std::nullopt;
    }
    CursorImage result;
    result.width = image->width;
    result.height = image->height;
    result.hotSpot = {static_cast<double>(image->xhot), static_cast<double>(image->yhot)};
    result.position = {image->x - display.x, image->y - display.y};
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

} // namespace halvorine
