#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/engine/ports/cursor_source.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace halvorine {

// A snapshot of the pointer, taken once per poll of the capture controller
// and handed to the capture thread by copy. The bitmap is shared between
// copies, so handing it on costs no pixel copy.
struct CaptureCursor {
    // The pointer's bitmap, BGRA with premultiplied alpha, rows of `width`
    // pixels; absent when there is no pointer image.
    struct Bitmap {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };
    std::shared_ptr<const Bitmap> image{};
    // In points of the display; zero without an image. On X a point is a pixel.
    Size size{};
    Point hotSpot{};
    // Relative to the captured display's top-left corner, in its points.
    Point position{};

    // Reads the pointer through `source`, its position relative to `display`.
    // Never fails: without a pointer every field is absent or zero.
    static CaptureCursor current(CursorSource& source, const Rect& display);

    // True when `other` would be drawn exactly the same: the same position,
    // size and hot spot (a NaN never matches) and equal bitmaps. Cheap tests
    // first, since the pointer mostly stands still.
    bool matches(const std::optional<CaptureCursor>& other) const;
};

} // namespace halvorine
