#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>

namespace halvorine::ui {

// The outline of `rect` with continuous corners: each corner leaves its
// edges gradually, starting (1 + smoothing) × radius before the corner,
// turns through a circular arc of `radius` in the middle and blends back, so
// the curvature never jumps the way a plain quarter circle's does. Smoothing
// 0 gives the plain quarter circles. Where a side is too short for the
// whole curve the smoothing gives way first, then the radius, so a radius of
// half the height makes an ordinary capsule.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius, qreal smoothing = 0.6);

// A rounded rectangle with continuous corners, filled and outlined. The
// outline runs through the middle of the stroke and lies `inset` inside the
// item's bounds. A stroke centred on a shape's edge reaches past it, where
// the item cannot draw: extend the item past the edge and inset the outline
// by the same whole number of pixels (anchors.margins: -1 and inset: 1 for
// a 1-wide stroke), so both halves of the stroke are drawn, each smoothed
// into its own pixel, rather than the item landing between pixels.
class ContinuousRectangle : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal smoothing READ smoothing WRITE setSmoothing NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY shapeChanged)
    Q_PROPERTY(qreal inset READ inset WRITE setInset NOTIFY shapeChanged)

  public:
    explicit ContinuousRectangle(QQuickItem* parent = nullptr);

    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal smoothing() const { return smoothing_; }
    void setSmoothing(qreal smoothing);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QColor strokeColor() const { return strokeColor_; }
    void setStrokeColor(const QColor& color);
    qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);
    qreal inset() const { return inset_; }
    void setInset(qreal inset);

    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void shapeChanged();

  private:
    template <class T> void assign(T& field, const T& value);

    qreal radius_ = 0;
    qreal smoothing_ = 0.6;
    QColor color_ = Qt::transparent;
    QColor strokeColor_ = Qt::transparent;
    qreal strokeWidth_ = 0;
    qreal inset_ = 0;
};

} // namespace halvorine::ui
