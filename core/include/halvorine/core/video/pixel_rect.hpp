#pragma once

#include <algorithm>

namespace halvorine {

// A rectangle of whole pixels of one picture: where something changed, or
// where something is drawn. Empty when either side is not positive.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const noexcept { return width <= 0 || height <= 0; }
    int maxX() const noexcept { return x + width; }
    int maxY() const noexcept { return y + height; }

    // The part of this rectangle that lies inside `bounds`; empty when none.
    PixelRect clipped(const PixelRect& bounds) const noexcept {
        const int left = std::max(x, bounds.x);
        const int top = std::max(y, bounds.y);
        const int right = std::min(maxX(), bounds.maxX());
        const int bottom = std::min(maxY(), bounds.maxY());
        if (right <= left || bottom <= top) {
            return {};
        }
        return {left, top, right - left, bottom - top};
    }

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

} // namespace halvorine
