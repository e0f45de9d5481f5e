#include "halvorine/ui/host/qr_code.hpp"

#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

using namespace halvorine::ui;

namespace {

// What zbarimg reads from `image`, without its line break.
QString decoded(const QImage& image) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(path)) {
        return QStringLiteral("<not saved>");
    }
    const QByteArray command = "zbarimg --raw -q " + path.toLocal8Bit();
    FILE* pipe = popen(command.constData(), "r");
    if (pipe == nullptr) {
        return QStringLiteral("<no zbarimg>");
    }
    QByteArray output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, qsizetype(n));
    }
    pclose(pipe);
    if (output.endsWith('\n')) {
        output.chop(1);
    }
    return QString::fromUtf8(output);
}

// A pairing link of the length the host makes.
const QString pairingLink =
    QStringLiteral("halvorine://pair/") +
    QString::fromLatin1(
        QByteArray(
            R"({"h":"6F1C2B0E-3D1A-4C55-9E0B-2B7D3A0C9F11","n":"Studio Computer","a":"studio.local",)"
            R"("p":50123,"s":"A3F1C2B0-3D1A-4C55-9E0B-2B7D3A0C9F12","c":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",)"
            R"("e":819123456.789})")
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

} // namespace

TEST(QrCode, TheBitmapDecodesToTheTextWithFivePixelModules) {
    const QImage image = qrCodeImage(pairingLink);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), image.height());
    EXPECT_EQ(image.width() % 5, 0);
    EXPECT_EQ(decoded(image.convertToFormat(QImage::Format_RGB32)), pairingLink);
    // Hangul and symbols go in as UTF-8.
    const QString text = QStringLiteral("민수의 Mac · 2 × 3");
    EXPECT_EQ(decoded(qrCodeImage(text)), text);
}

TEST(QrCode, TextBeyondTheLargestCodeHasNoImage) {
    EXPECT_TRUE(qrCodeImage(QString(5000, QLatin1Char('a'))).isNull());
    EXPECT_TRUE(qrCodeImage(QString()).isNull());
}

TEST(QrCode, ScaledIntoTheBadgeAtAFractionalPixelRatioModulesStayPureBlackAndWhite) {
    // 148 logical pixels on a 1.5 screen, as the card's badge draws it.
    for (const double ratio : {1.0, 1.25, 1.5, 1.75}) {
        SCOPED_TRACE(ratio);
        const int device = int(148 * ratio);
        QImage target(device, device, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::white);
        {
            QrCodeItem item;
            item.setSize({148, 148});
            item.setValue(pairingLink);
            ASSERT_TRUE(item.valid());
            QPainter painter(&target);
            item.paint(&painter);
        }
        int grey = 0;
        for (int y = 0; y < target.height(); ++y) {
            for (int x = 0; x < target.width(); ++x) {
                const QRgb pixel = target.pixel(x, y);
                grey += pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255);
            }
        }
        EXPECT_EQ(grey, 0);
        target.setDevicePixelRatio(1);
        EXPECT_EQ(decoded(target), pairingLink);
    }
}
