#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/engine/ports/input_event_poster.hpp"

#include <optional>

// The pointer moves of the phone's trackpad.
namespace halvorine::PointerMotion {

// The move from `from` by `delta`, kept inside `bounds`: the pointer reaches
// the last row and column of the display but never its far edges. A drag
// when a button is held. None when a number is not finite, the bounds are
// less than a point wide or high, or the distance is out of all reason.
std::optional<PointerMoveEvent> event(Point from, Point delta, const Rect& bounds,
                                      std::optional<MouseButton> dragging);

} // namespace halvorine::PointerMotion
