#include "halvorine/engine/input/pointer_motion.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine::PointerMotion {
namespace {

// Beyond this a distance cannot be told in the event's whole-number fields.
constexpr double largestDelta = 2147483647.0;

} // namespace

std::optional<PointerMoveEvent> event(Point from, Point delta, const Rect& bounds,
                                      std::optional<MouseButton> dragging) {
    for (const double v :
         {from.x, from.y, delta.x, delta.y, bounds.minX(), bounds.minY(), bounds.maxX(), bounds.maxY()}) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    if (!(bounds.width >= 1 && bounds.height >= 1)) {
        return std::nullopt;
    }
    const Point to{std::min(std::max(from.x + delta.x, bounds.minX()), bounds.maxX() - 1),
                   std::min(std::max(from.y + delta.y, bounds.minY()), bounds.maxY() - 1)};
    const Point applied{to.x - from.x, to.y - from.y};
    if (std::fabs(applied.x) >= largestDelta || std::fabs(applied.y) >= largestDelta) {
        return std::nullopt;
    }
    return PointerMoveEvent{
        .to = to, .delta = {std::round(applied.x), std::round(applied.y)}, .dragging = dragging, .flags = {}};
}

} // namespace halvorine::PointerMotion
