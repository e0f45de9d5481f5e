#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

class QPainter;

namespace halvorine::ui {

// A tilted plane of the illustration: it maps the unit square onto a
// parallelogram, so shapes given in unit coordinates come out in
// perspective. The vectors are kept as points (x = dx, y = dy).
struct VemoArtworkPlane {
    QPointF origin;     // where the unit point (0, 0) lands
    QPointF horizontal; // where a unit step along x goes
    QPointF vertical;   // where a unit step along y goes

    // Maps (u, v) to origin + u × horizontal + v × vertical.
    QTransform transform() const;

    // The rounded rectangle `unitRect` with elliptical corners of
    // `radiusX` × `radiusY`, all in unit coordinates, laid onto the plane.
    QPainterPath rounded(const QRectF& unitRect, qreal radiusX, qreal radiusY) const;

    // The same plane with its origin moved by (dx, dy).
    VemoArtworkPlane offsetBy(qreal dx, qreal dy) const;
};

// The line drawing of a monitor with a phone lying in front of it, joined
// by a dashed cable, in greys only.
namespace VemoArtwork {

// The greys of one scheme, all opaque.
struct Greys {
    QColor line;   // outlines of the monitor and the phone
    QColor muted;  // the cable, screen borders, the phone's side bar
    QColor face;   // fills of the monitor and the phone
    QColor detail; // screen bars, pointer, keys
};
Greys greys(bool dark);

const VemoArtworkPlane& monitor();
const VemoArtworkPlane& phone();

// Draws the illustration fitted into `rect` (VemoBrand::artworkBounds scaled
// uniformly to the limiting side, no margin, centred). An empty or
// non-finite `rect` draws nothing. The painter's state is as it was on
// return.
void draw(QPainter& painter, const QRectF& rect, bool dark);

} // namespace VemoArtwork

} // namespace halvorine::ui
