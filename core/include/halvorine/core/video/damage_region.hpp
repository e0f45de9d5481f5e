#pragma once

#include "halvorine/core/video/pixel_rect.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvorine {

// The parts of a picture that changed since it was last looked at, gathered
// from many small reports (damage, a moved pointer, blacked-out windows), as
// a few rectangles inside the picture. Never loses a pixel: rectangles only
// grow when they merge.
//
// Two rectangles merge when their bounding box costs no more to handle than
// the two apart (each rectangle's pixels plus `mergeSlack` for having one
// more), so a band continued or a change inside an earlier one becomes one
// rectangle and two far apart stay two. Past `maxRects` the one added joins
// the rectangle whose bounding box with it grows the least, so a burst of
// tiny reports costs the consumer a few rectangles, not hundreds, and not a
// box around the whole picture either.
class DamageRegion {
  public:
    struct Options {
        // Widens every rectangle to the 4:2:0 chroma grid (left and top
        // even, right and bottom even or on the picture's edge), so that
        // each can be converted to 4:2:0 on its own. Off, the rectangles
        // are exactly what was reported, merged.
        bool chromaGrid = false;
        std::size_t maxRects = 16;
        // What having one rectangle more costs the consumer, in pixels.
        std::int64_t mergeSlack = 0;
    };

    // Empty, for a picture of `width` × `height`: whatever is added is
    // clipped to it.
    DamageRegion(int width, int height, Options options);

    // Adds the part of `rect` that lies inside the picture.
    void add(const PixelRect& rect);
    // Everything changed: the whole picture becomes the one rectangle.
    void addAll();
    void clear() { rects_.clear(); }

    bool empty() const noexcept { return rects_.empty(); }
    // The whole picture.
    const PixelRect& bounds() const noexcept { return bounds_; }
    const std::vector<PixelRect>& rects() const noexcept { return rects_; }
    // The rectangles gathered so far; the region is empty afterwards.
    std::vector<PixelRect> take();

  private:
    PixelRect inside(const PixelRect& rect) const;

    PixelRect bounds_;
    Options options_;
    std::vector<PixelRect> rects_;
};

} // namespace halvorine
