#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace halvorine::ui {

// `text`'s UTF-8 bytes as a QR code at error correction level M: each module
// `pixelsPerModule` square, black on white, without a quiet zone (the badge's
// white plate is one). Null when the text does not fit in a QR code.
QImage qrCodeImage(const QString& text, int pixelsPerModule = 5);

// The code of `value`, fitted square into the item and never smoothed, so
// the modules keep sharp edges and stay pure black and white at any size and
// device-pixel ratio. `valid` is false when the text cannot be encoded; the
// item then draws nothing and the badge shows its warning instead.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY valueChanged)

  public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString value() const { return value_; }
    void setValue(const QString& value);
    bool valid() const { return !image_.isNull(); }

    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void valueChanged();

  private:
    QString value_;
    QImage image_;
};

} // namespace halvorine::ui
