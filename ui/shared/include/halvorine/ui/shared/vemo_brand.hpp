#pragma once

#include <QPainterPath>
#include <QRectF>

namespace halvorine::ui {

// The brand outline: a laptop's open screen seen from the side above its
// base, defined once and fitted into any rectangle.
namespace VemoBrand {

// The region of the illustration's drawing space that VemoArtwork fits into
// its view. The mark does not use it.
inline constexpr QRectF artworkBounds{245, 60, 1015, 890};

// The outline in its own design space (y grows downwards), untransformed:
// two closed subpaths that meet at (7, 360).
const QPainterPath& outline();

// The box around the drawn curves of `outline()`, not around their control
// points (one of them sticks out above the top edge).
QRectF outlineBounds();

// The outline scaled uniformly so that its limiting side takes 94 % of
// `rect`, centred on `rect`. An empty (width or height not above 0) or
// non-finite rectangle gives an empty path.
QPainterPath symbol(const QRectF& rect);

} // namespace VemoBrand

} // namespace halvorine::ui
