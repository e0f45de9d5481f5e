#include "halvorine/platform/xfixes_cursor_source.hpp"

#include "x11_display.hpp"

#include <X11/extensions/Xfixes.h>
#include <cstddef>
#include <cstdint>

namespace halvorine {

struct XFixesCursorSource::Connection {
    x11::DisplayHandle display;
};

XFixesCursorSource::XFixesCursorSource() : XFixesCursorSource(Options{}) {}

XFixesCursorSource::XFixesCursorSource(Options options) : options_(std::move(options)) {}

XFixesCursorSource::~XFixesCursorSource() = default;

std::optional<CursorImage> XFixesCursorSource::current(const Rect& display) {
    if (!connection_) {
        auto opened = x11::open(options_.display);
        int event = 0;
        int error = 0;
        // The server hands out cursor images only to clients that said
        // which version they speak; images came with version 2.
        int major = 2;
        int minor = 0;
        if (!opened || !XFixesQueryExtension(opened.get(), &event, &error) ||
            !XFixesQueryVersion(opened.get(), &major, &minor) || major < 2) {
            return std::nullopt;
        }
        connection_ = std::make_unique<Connection>(Connection{std::move(opened)});
    }
    XFixesCursorImage* image = XFixesGetCursorImage(connection_->display.get());
    if (!image) {
        // Most likely the server went away; the next call connects afresh.
        connection_.reset();
        return std::nullopt;
    }
    std::optional<CursorImage> result;
    if (image->width > 0 && image->height > 0 && image->pixels) {
        result.emplace();
        result->width = image->width;
        result->height = image->height;
        result->hotSpot = {static_cast<double>(image->xhot), static_cast<double>(image->yhot)};
        result->position = {image->x - display.x, image->y - display.y};
        const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
        result->pixels.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            // Each pixel is a premultiplied 32-bit ARGB value in an unsigned
            // long, which is 8 bytes wide on 64-bit systems.
            const auto argb = static_cast<std::uint32_t>(image->pixels[i]);
            result->pixels[i * 4 + 0] = static_cast<std::uint8_t>(argb);
            result->pixels[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
            result->pixels[i * 4 + 2] = static_cast<std::uint8_t>(argb >> 16);
            result->pixels[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
        }
    }
    XFree(image);
    return result;
}

} // namespace halvorine
