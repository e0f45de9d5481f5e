#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"

#include <cstdint>

namespace halvorine {

// A BGRA bitmap whose colours are already multiplied by alpha, as pointer
// images come from the system: rows of `width` pixels, 4 bytes each, with no
// gap between rows. The pixels belong to the caller.
struct PremultipliedBitmap {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// Draws `bitmap` source-over into the BGRA `picture`, stretched over `placed`
// (the picture's pixels, counted from its top-left corner; fractional and
// partly or wholly outside the picture are fine). Every picture pixel whose
// centre lies inside `placed` takes the nearest bitmap pixel, so a bitmap
// placed at its own size on whole pixels lands unchanged and an enlarged one
// stays crisp. Returns the picture pixels it covered, which is what may have
// changed; empty when nothing was drawn.
PixelRect blendPremultiplied(const PixelBuffer& picture, const PremultipliedBitmap& bitmap,
                             const Rect& placed);

} // namespace halvorine
