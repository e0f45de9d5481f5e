#pragma once

// What of a picture has changed since it was last written. Private to the
// Core library.

#include "halvorine/core/video/pixel_rect.hpp"

#include <cstddef>
#include <vector>

namespace halvorine::video {

// A few rectangles on the chroma grid of a picture (left and top even, right
// and bottom even or on the picture's edge), so that each can be converted to
// 4:2:0 on its own. Rectangles that cost less converted as their bounding box
// than one by one are merged; past `maxRects` the one added is merged with the
// rectangle that grows the least, so a flood of small changes costs a bounded
// amount of bookkeeping and converts at most a little more than changed.
class DamageRegion {
  public:
    static constexpr std::size_t maxRects = 64;

    // Starts as the whole picture: nothing has been written yet.
    DamageRegion(int width, int height);

    // Adds the part of `rect` inside the picture, widened to the chroma grid.
    void add(const PixelRect& rect);
    void addAll();
    void clear() { rects_.clear(); }

    const std::vector<PixelRect>& rects() const noexcept { return rects_; }

  private:
    PixelRect aligned(const PixelRect& rect) const;
    PixelRect bounds_;
    std::vector<PixelRect> rects_;
};

} // namespace halvorine::video
