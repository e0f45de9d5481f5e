#include "halvorine/platform/xfixes_cursor_source.hpp"

#include "xfixes_cursor_image.hpp"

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
        if (!x11::announceXFixes(xcb.get())) {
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
    return x11::cursorImage(*image, display);
}

} // namespace halvorine
