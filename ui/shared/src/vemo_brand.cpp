#include "halvorine/ui/shared/vemo_brand.hpp"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace halvorine::ui::VemoBrand {

namespace {

QPainterPath makeOutline() {
    QPainterPath path;
    // The screen panel with its rounded corners.
    path.moveTo(7, 360);
    path.cubicTo(0, 356, 0, 350, 0, 340);
    path.lineTo(0, 153);
    path.cubicTo(0, 140, 8, 130, 24, 124);
    path.lineTo(318, 3);
    path.cubicTo(333, -3, 346, 0, 346, 18);
    path.lineTo(346, 172);
    path.cubicTo(346, 185, 341, 194, 325, 200);
    path.lineTo(53, 315);
    path.cubicTo(29, 326, 11, 346, 7, 360);
    path.closeSubpath();
    // The base, hinged to the panel at the same point.
    path.moveTo(7, 360);
    path.lineTo(260, 278);
    path.cubicTo(277, 273, 289, 272, 301, 278);
    path.lineTo(373, 309);
    path.cubicTo(387, 315, 385, 324, 373, 331);
    path.lineTo(145, 410);
    path.cubicTo(134, 414, 125, 414, 114, 410);
    path.closeSubpath();
    return path;
}

bool finite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace

const QPainterPath& outline() {
    static const QPainterPath path = makeOutline();
    return path;
}

QRectF outlineBounds() {
    // QPainterPath::boundingRect solves each cubic for its extrema, so the
    // box hugs the curves; controlPointRect would be the wrong one here.
    static const QRectF bounds = outline().boundingRect();
    return bounds;
}

QPainterPath symbol(const QRectF& rect) {
    if (!finite(rect) || !(rect.width() > 0) || !(rect.height() > 0)) {
        return {};
    }
    const QRectF b = outlineBounds();
    const qreal s = 0.94 * std::min(rect.width() / b.width(), rect.height() / b.height());
    const qreal dx = rect.center().x() - b.center().x() * s;
    const qreal dy = rect.center().y() - b.center().y() * s;
    // Coordinates near the limits of double overflow on the way.
    if (!std::isfinite(s) || !std::isfinite(dx) || !std::isfinite(dy)) {
        return {};
    }
    return QTransform(s, 0, 0, s, dx, dy).map(outline());
}

} // namespace halvorine::ui::VemoBrand
