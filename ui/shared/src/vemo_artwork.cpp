#include "halvorine/ui/shared/vemo_artwork.hpp"

#include "halvorine/ui/shared/vemo_brand.hpp"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <vector>

namespace halvorine::ui {

QTransform VemoArtworkPlane::transform() const {
    return QTransform(horizontal.x(), horizontal.y(), vertical.x(), vertical.y(), origin.x(), origin.y());
}

QPainterPath VemoArtworkPlane::rounded(const QRectF& unitRect, qreal radiusX, qreal radiusY) const {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(unitRect, radiusX, radiusY, Qt::AbsoluteSize);
    return transform().map(path);
}

VemoArtworkPlane VemoArtworkPlane::offsetBy(qreal dx, qreal dy) const {
    return {origin + QPointF(dx, dy), horizontal, vertical};
}

namespace VemoArtwork {

namespace {

QColor white(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// Strokes in the drawing's units; the painter's scale makes them thinner or
// thicker with the view.
QPen pen(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Every fill of the drawing uses the non-zero rule; QPainterPath starts out
// even-odd.
QPainterPath winding(QPainterPath path) {
    path.setFillRule(Qt::WindingFill);
    return path;
}

void fillAndStroke(QPainter& painter, const QPainterPath& path, const QColor& fill, const QColor& line,
                   qreal width) {
    painter.fillPath(path, fill);
    painter.strokePath(path, pen(line, width));
}

void drawCable(QPainter& painter, const Greys& g) {
    QPainterPath cable;
    cable.moveTo(753, 616);
    cable.lineTo(753, 648);
    cable.cubicTo(753, 670, 748, 676, 728, 676);
    cable.lineTo(698, 676);
    cable.cubicTo(678, 676, 674, 686, 674, 701);
    cable.lineTo(674, 717);
    constexpr qreal width = 2.8;
    QPen dashed = pen(g.muted, width);
    // Qt measures dashes in pen widths: 10 on and 9 off in drawing units.
    dashed.setDashPattern({10 / width, 9 / width});
    dashed.setDashOffset(0);
    painter.strokePath(cable, dashed);
}

void drawMonitor(QPainter& painter, const Greys& g) {
    QPainterPath body;
    body.moveTo(479, 92);
    body.lineTo(496, 83);
    body.quadTo(502, 79, 512, 82);
    body.lineTo(1218, 290);
    body.quadTo(1236, 295, 1236, 315);
    body.lineTo(1236, 724);
    body.quadTo(1236, 744, 1218, 751);
    body.lineTo(1202, 756);
    body.closeSubpath();
    fillAndStroke(painter, winding(body), g.face, g.line, 3.2);

    const VemoArtworkPlane& plane = monitor();
    fillAndStroke(painter, plane.rounded(QRectF(0, 0, 1, 1), 0.022, 0.045), g.face, g.line, 4.2);
    painter.strokePath(plane.rounded(QRectF(0, 0, 1, 1).adjusted(0.014, 0.026, -0.014, -0.026), 0.014, 0.026),
                       pen(g.muted, 1.6));
    painter.fillPath(plane.rounded(QRectF(0.073, 0.125, 0.205, 0.027), 0.008, 0.013), g.detail);
    painter.fillPath(plane.rounded(QRectF(0.073, 0.202, 0.12, 0.027), 0.008, 0.013), g.detail);

    QPainterPath pointer;
    pointer.addPolygon(
        QPolygonF({{873, 379}, {908, 414}, {895, 414}, {902, 434}, {891, 438}, {883, 418}, {873, 424}}));
    pointer.closeSubpath();
    painter.fillPath(winding(pointer), g.detail);
}

void drawPhone(QPainter& painter, const Greys& g) {
    const VemoArtworkPlane& plane = phone();
    const QRectF unit(0, 0, 1, 1);
    fillAndStroke(painter, plane.offsetBy(0, 18).rounded(unit, 0.058, 0.13), g.face, g.line, 3.2);
    fillAndStroke(painter, plane.rounded(unit, 0.058, 0.13), g.face, g.line, 4.2);
    painter.strokePath(plane.rounded(unit.adjusted(0.016, 0.037, -0.016, -0.037), 0.043, 0.1),
                       pen(g.muted, 1.6));
    painter.strokePath(plane.rounded(QRectF(0.06, 0.34, 0.013, 0.21), 0.006, 0.025), pen(g.muted, 2));

    // Every row spans the same width whatever its keys, as on a real
    // keyboard: the unit key width gives way to the gaps.
    const std::vector<std::vector<qreal>> rows{
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {1.5, 1, 1, 1, 1, 1, 1, 1, 1, 0.5},
        {1.5, 1, 1, 1, 1, 1, 1, 1, 1.5},
        {1.2, 1.2, 5.2, 1.2, 1.2},
    };
    constexpr qreal span = 0.765;
    constexpr qreal gap = 0.013;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::vector<qreal>& widths = rows[i];
        qreal total = 0;
        for (qreal w : widths) {
            total += w;
        }
        const qreal unitWidth = (span - gap * qreal(widths.size() - 1)) / total;
        const qreal y = 0.155 + 0.169 * qreal(i);
        qreal x = 0.135;
        for (qreal w : widths) {
            painter.fillPath(plane.rounded(QRectF(x, y, w * unitWidth, 0.127), 0.007, 0.015), g.detail);
            x += w * unitWidth + gap;
        }
    }
}

} // namespace

Greys greys(bool dark) {
    return dark ? Greys{white(0.96), white(0.64), white(0.0), white(0.57)}
                : Greys{white(0.035), white(0.48), white(1.0), white(0.57)};
}

const VemoArtworkPlane& monitor() {
    static const VemoArtworkPlane plane{{468, 89}, {742, 219}, {0, 446}};
    return plane;
}

const VemoArtworkPlane& phone() {
    static const VemoArtworkPlane plane{{406, 630}, {438, 137}, {-135, 146}};
    return plane;
}

void draw(QPainter& painter, const QRectF& rect, bool dark) {
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()) || !(rect.width() > 0) || !(rect.height() > 0)) {
        return;
    }
    const QRectF bounds = VemoBrand::artworkBounds;
    const qreal s = std::min(rect.width() / bounds.width(), rect.height() / bounds.height());
    const Greys g = greys(dark);

    painter.save();
    painter.translate(rect.center().x() - bounds.center().x() * s,
                      rect.center().y() - bounds.center().y() * s);
    painter.scale(s, s);
    painter.setRenderHint(QPainter::Antialiasing);
    drawCable(painter, g);
    drawMonitor(painter, g);
    drawPhone(painter, g);
    painter.restore();
}

} // namespace VemoArtwork

} // namespace halvorine::ui
