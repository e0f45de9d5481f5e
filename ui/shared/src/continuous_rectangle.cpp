#include "halvorine/ui/shared/continuous_rectangle.hpp"

#include <QPainter>
#include <QPen>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>

namespace halvorine::ui {

namespace {

// One corner in its own frame: X runs along the edge that arrives at the
// corner (the corner at X = 0, the edge at negative X), Y along the edge
// that leaves it (at X = 0, positive Y). Three cubic pieces: from the
// arriving edge into the arc, the arc itself, out of the arc onto the
// leaving edge.
struct Corner {
    QPointF start;
    std::array<std::array<QPointF, 3>, 3> pieces; // control, control, end
};

QPointF unit(QPointF v) {
    const qreal length = std::hypot(v.x(), v.y());
    return length > 0 ? v / length : QPointF();
}

Corner cornerShape(qreal radius, qreal smoothing, qreal extent) {
    // How far from the corner the curve begins; both the smoothing and the
    // radius give way when the side has no room for it.
    radius = std::clamp(radius, qreal(0), extent);
    smoothing = radius > 0 ? std::clamp(std::min(smoothing, extent / radius - 1), qreal(0), qreal(1)) : 0;
    const qreal p = (1 + smoothing) * radius;

    // The arc keeps (1 - smoothing) of the quarter turn; the rest is spent
    // on the two transitions, whose tangent turns as much as the arc's ends.
    const qreal arc = qDegreesToRadians(90 * (1 - smoothing));
    const qreal alpha = (M_PI / 2 - arc) / 2;
    const qreal beta = qDegreesToRadians(45 * smoothing);
    const qreal c = radius * std::tan(alpha / 2) * std::cos(beta);
    const qreal d = c * std::tan(beta);
    const qreal chord = std::sin(arc / 2) * radius * std::sqrt(qreal(2));
    const qreal b = (p - chord - c - d) / 3;
    const qreal a = 2 * b;

    Corner corner;
    corner.start = QPointF(-p, 0);
    const QPointF arcStart(-(p - a - b - c), d);
    const QPointF arcEnd(-d, p - a - b - c);
    corner.pieces[0] = {QPointF(-(p - a), 0), QPointF(-(p - a - b), 0), arcStart};

    // The arc as one cubic (it spans at most a quarter turn, where a cubic
    // stays within a few thousandths of the radius).
    const QPointF centre(-radius, radius);
    const qreal handle = qreal(4) / 3 * std::tan(arc / 4) * radius;
    const QPointF along = arcEnd - arcStart;
    auto tangent = [&](QPointF point) {
        const QPointF spoke = point - centre;
        QPointF t = unit(QPointF(-spoke.y(), spoke.x()));
        return QPointF::dotProduct(t, along) < 0 ? -t : t;
    };
    corner.pieces[1] = {arcStart + handle * tangent(arcStart), arcEnd - handle * tangent(arcEnd), arcEnd};
    corner.pieces[2] = {QPointF(0, p - a - b), QPointF(0, p - a), QPointF(0, p)};
    return corner;
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius, qreal smoothing) {
    QPainterPath path;
    if (rect.isEmpty()) {
        return path;
    }
    const Corner corner = cornerShape(radius, smoothing, std::min(rect.width(), rect.height()) / 2);
    // Clockwise on screen: top right, bottom right, bottom left, top left;
    // each corner's frame is its arriving and leaving edge direction.
    struct Frame {
        QPointF origin, arriving, leaving;
    };
    const Frame frames[] = {
        {rect.topRight(), {1, 0}, {0, 1}},
        {rect.bottomRight(), {0, 1}, {-1, 0}},
        {rect.bottomLeft(), {-1, 0}, {0, -1}},
        {rect.topLeft(), {0, -1}, {1, 0}},
    };
    bool first = true;
    for (const Frame& frame : frames) {
        auto place = [&](QPointF local) {
            return frame.origin + local.x() * frame.arriving + local.y() * frame.leaving;
        };
        if (first) {
            path.moveTo(place(corner.start));
            first = false;
        } else {
            path.lineTo(place(corner.start));
        }
        for (const auto& piece : corner.pieces) {
            path.cubicTo(place(piece[0]), place(piece[1]), place(piece[2]));
        }
    }
    path.closeSubpath();
    return path;
}

ContinuousRectangle::ContinuousRectangle(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &ContinuousRectangle::shapeChanged, this, [this] { update(); });
}

template <class T> void ContinuousRectangle::assign(T& field, const T& value) {
    if (field != value) {
        field = value;
        Q_EMIT shapeChanged();
    }
}

void ContinuousRectangle::setRadius(qreal radius) {
    assign(radius_, radius);
}

void ContinuousRectangle::setSmoothing(qreal smoothing) {
    assign(smoothing_, smoothing);
}

void ContinuousRectangle::setColor(const QColor& color) {
    assign(color_, color);
}

void ContinuousRectangle::setStrokeColor(const QColor& color) {
    assign(strokeColor_, color);
}

void ContinuousRectangle::setStrokeWidth(qreal width) {
    assign(strokeWidth_, width);
}

void ContinuousRectangle::setInset(qreal inset) {
    assign(inset_, inset);
}

void ContinuousRectangle::paint(QPainter* painter) {
    const QRectF outline = QRectF(0, 0, width(), height()).adjusted(inset_, inset_, -inset_, -inset_);
    const QPainterPath path = continuousRoundedRect(outline, radius_, smoothing_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, color_);
    if (strokeWidth_ > 0 && strokeColor_.alpha() > 0) {
        painter->strokePath(path, QPen(strokeColor_, strokeWidth_));
    }
}

} // namespace halvorine::ui
