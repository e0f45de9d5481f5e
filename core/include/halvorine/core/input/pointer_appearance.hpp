#pragma once

#include "halvorine/core/base/geometry.hpp"

#include <optional>

// How large the host draws the pointer into its video, and where.
namespace halvorine::PointerAppearance {

// The pointer scale a phone may choose: 1 is the natural size, drawn by the
// capture itself; anything larger is drawn enlarged by the cursor renderer.
struct ScaleRange {
    double lowerBound;
    double upperBound;
};
inline constexpr ScaleRange range{1.0, 3.0};

// True for a finite scale inside `range`, bounds included.
bool valid(double scale);

// Where the enlarged pointer image goes in a captured frame: a rectangle in
// the frame's pixels with the origin at the bottom-left corner, the hot spot
// exactly on the pointer. `position` and `display` are in the global display
// space (points, origin top-left, y downwards), `imageSize` and `hotSpot` in
// points of the image, `frame` in pixels. None when the scale is not valid,
// a size is empty, anything is not finite, or the pointer lies outside the
// display (its right and bottom edges belong to the next one). The rectangle
// is not clipped to the frame.
std::optional<Rect> rect(Point position, Rect display, Size imageSize, Point hotSpot, Size frame,
                         double scale);

} // namespace halvorine::PointerAppearance
