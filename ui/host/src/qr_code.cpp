#include "halvorine/ui/host/qr_code.hpp"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace halvorine::ui {

namespace {

struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCodePtr = std::unique_ptr<QRcode, QrCodeFree>;

} // namespace

QImage qrCodeImage(const QString& text, int pixelsPerModule) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || pixelsPerModule < 1) {
        return {};
    }
    // Version 0: the encoder picks the smallest code the bytes fit in.
    const QrCodePtr code(QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0, QR_ECLEVEL_M));
    if (!code) {
        return {};
    }
    const int modules = code->width;
    QImage image(modules * pixelsPerModule, modules * pixelsPerModule, QImage::Format_Grayscale8);
    image.fill(255);
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            // Bit 0 of each module byte is its colour; the others describe it.
            if ((code->data[row * modules + column] & 1) == 0) {
                continue;
            }
            for (int y = 0; y < pixelsPerModule; ++y) {
                uchar* line = image.scanLine(row * pixelsPerModule + y);
                std::fill_n(line + column * pixelsPerModule, pixelsPerModule, uchar(0));
            }
        }
    }
    return image;
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setSmooth(false);
    setMipmap(false);
}

void QrCodeItem::setValue(const QString& value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    image_ = qrCodeImage(value_);
    update();
    Q_EMIT valueChanged();
}

void QrCodeItem::paint(QPainter* painter) {
    if (image_.isNull()) {
        return;
    }
    const qreal side = std::min(width(), height());
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->drawImage(target, image_);
}

} // namespace halvorine::ui
