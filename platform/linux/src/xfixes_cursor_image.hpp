#pragma once

#include "halvorine/engine/ports/cursor_source.hpp"

#include <optional>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace halvorine::x11 {

// Tells the server which XFIXES version we speak: it hands out cursor images
// and regions only to clients that said so, and images came with version 2.
// False when the server has no XFIXES or an older one.
bool announceXFixes(xcb_connection_t* connection);

// The pointer of a cursor-image reply, narrowed to BGRA with its hot spot and
// its position relative to `display` (the desktop's coordinates, pixels);
// none when the reply holds no image.
std::optional<CursorImage> cursorImage(const xcb_xfixes_get_cursor_image_reply_t& reply, const Rect& display);

} // namespace halvorine::x11
