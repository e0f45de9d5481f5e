#include "halvorine/ui/shared/brand_icons.hpp"

#include "halvorine/ui/shared/vemo_brand.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace halvorine::ui {

QImage trayIconImage(qreal devicePixelRatio, const QColor& colour) {
    const qreal ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
    QImage image(qRound(trayIconSize.width() * ratio), qRound(trayIconSize.height() * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path = VemoBrand::symbol(QRectF(QPointF(0, 0), trayIconSize).adjusted(1, 1, -1, -1));
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, colour);
    return image;
}

QPixmap trayIconPixmap(qreal devicePixelRatio, const QColor& colour) {
    return QPixmap::fromImage(trayIconImage(devicePixelRatio, colour));
}

QImage applicationIconImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Icon themes expect a little air around the tile; the proportions are
    // those of a 64-pixel icon with a 4-pixel margin.
    const qreal margin = side / 16.0;
    const QRectF tile(margin, margin, side - 2 * margin, side - 2 * margin);
    const qreal radius = tile.width() * 0.22;
    QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
    shade.setColorAt(0, QColor::fromRgbF(0.22f, 0.22f, 0.22f));
    shade.setColorAt(1, QColor::fromRgbF(0.07f, 0.07f, 0.07f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(tile, radius, radius);
    QPainterPath mark = VemoBrand::symbol(tile.adjusted(tile.width() * 0.17, tile.height() * 0.17,
                                                        -tile.width() * 0.17, -tile.height() * 0.17));
    mark.setFillRule(Qt::OddEvenFill);
    painter.fillPath(mark, QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    return image;
}

QIcon applicationIcon() {
    QIcon icon;
    for (int side : applicationIconSides) {
        icon.addPixmap(QPixmap::fromImage(applicationIconImage(side)));
    }
    return icon;
}

} // namespace halvorine::ui
