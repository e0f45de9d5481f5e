#pragma once

#include "halvorine/core/video/pixel_rect.hpp"

#include <cstddef>
#include <vector>

namespace halvorine::x11 {

// The parts of a picture that changed since its last frame, gathered from
// many small reports (damage, moved pointer, blacked-out windows). Never
// loses a pixel: rectangles only grow when they merge. Beyond `maxRects`
// the two whose common bounding box adds the fewest unchanged pixels become
// one, so a burst of tiny reports costs the consumer a few rectangles, not
// hundreds.
class DamageRects {
  public:
    static constexpr std::size_t maxRects = 16;

    // `bounds` is the whole picture: everything added is clipped to it.
    explicit DamageRects(const PixelRect& bounds) : bounds_(bounds) {}

    void add(const PixelRect& rect);
    void addWhole() { add(bounds_); }

    bool empty() const noexcept { return rects_.empty(); }
    const std::vector<PixelRect>& rects() const noexcept { return rects_; }
    // The rectangles gathered so far; none are left behind.
    std::vector<PixelRect> take();

  private:
    void mergeCheapest();

    PixelRect bounds_;
    std::vector<PixelRect> rects_;
};

} // namespace halvorine::x11
