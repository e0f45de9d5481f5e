#include "halvorine/core/input/pointer_appearance.hpp"

#include <cmath>

namespace halvorine {

bool PointerAppearance::valid(double scale) {
    return std::isfinite(scale) && scale >= range.lowerBound && scale <= range.upperBound;
}

std::optional<Rect> PointerAppearance::rect(Point position, Rect display, Size imageSize, Point hotSpot,
                                            Size frame, double scale) {
    const auto finite = [](auto... values) { return (std::isfinite(values) && ...); };
    // Written so that a NaN fails every comparison it is part of.
    if (!valid(scale) || !(display.width > 0 && display.height > 0) ||
        !(frame.width > 0 && frame.height > 0) || !(imageSize.width > 0 && imageSize.height > 0) ||
        !finite(position.x, position.y, hotSpot.x, hotSpot.y, display.x, display.y, display.width,
                display.height, imageSize.width, imageSize.height) ||
        std::isinf(frame.width) || std::isinf(frame.height)) {
        return std::nullopt;
    }
    if (!(display.minX() <= position.x && position.x < display.maxX() && display.minY() <= position.y &&
          position.y < display.maxY())) {
        return std::nullopt;
    }
    const double sx = frame.width / display.width;
    const double sy = frame.height / display.height;
    const double width = scale * imageSize.width * sx;
    const double height = scale * imageSize.height * sy;
    const double x = sx * (position.x - display.minX()) - scale * hotSpot.x * sx;
    // The frame's y axis grows upwards; the display's grows downwards.
    const double y = frame.height - sy * (position.y - display.minY()) - height + scale * hotSpot.y * sy;
    return Rect{x, y, width, height};
}

} // namespace halvorine
