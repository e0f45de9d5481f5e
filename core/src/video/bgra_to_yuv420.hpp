#pragma once

// Our own BGRA → 4:2:0 conversion for pictures that do not change size.
// Private to the Core library.

#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"

namespace halvorine::video {

// Converts the part `rect` of a BGRA picture into the same part of a 4:2:0
// picture of the same size, BT.709 limited range like the scaler's pictures.
// Each 2x2 block of pixels gives its four luma values and one chroma pair (the
// block's average colour) from those four pixels alone, so converting a
// picture piece by piece gives exactly what converting it whole gives.
// `rect` must lie inside the pictures and on the chroma grid: its left and
// top even, its right and bottom even or on the picture's edge. Only the
// picture's own pixels are written; an odd side's extra column and row are
// the caller's (PixelBuffer::repeatEdges).
void convertBgraToYuv420(const PixelBuffer& source, const PixelBuffer& target, const PixelRect& rect);

} // namespace halvorine::video
