#pragma once

#include "halvorine/core/base/geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace halvorine {

// The system pointer as it looks right now.
struct CursorImage {
    int width = 0;
    int height = 0;
    // Rows of `width` pixels, 4 bytes each in the order B, G, R, A, with the
    // colour already multiplied by alpha: the form the renderer blends
    // without a division, and the one X hands out.
    std::vector<std::uint8_t> pixels{};
    // In pixels from the image's top-left corner.
    Point hotSpot{};
    // Where the pointer is, in pixels from the top-left corner of the display
    // that was asked about; outside 0..width, 0..height when it is on another.
    Point position{};
    friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

class CursorSource {
  public:
    virtual ~CursorSource() = default;
    // The pointer with its position relative to `display` (the desktop's
    // coordinates, in pixels); none when there is no pointer image or the
    // screen cannot be read.
    virtual std::optional<CursorImage> current(const Rect& display) = 0;
};

} // namespace halvorine
