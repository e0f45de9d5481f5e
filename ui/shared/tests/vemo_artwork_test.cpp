#include "halvorine/ui/shared/vemo_artwork.hpp"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace halvorine::ui {
namespace {

TEST(VemoArtworkPlane, MapsTheUnitSquareOntoItsParallelogram) {
    struct Case {
        VemoArtworkPlane plane;
        QPointF unit;
        QPointF want;
    };
    const std::vector<Case> cases{
        {VemoArtwork::monitor(), {0, 0}, {468, 89}},
        {VemoArtwork::monitor(), {1, 0}, {1210, 308}},
        {VemoArtwork::monitor(), {1, 1}, {1210, 754}},
        {VemoArtwork::phone(), {0, 1}, {271, 776}},
        {VemoArtwork::phone(), {0.5, 0.5}, {557.5, 771.5}},
        {VemoArtwork::phone().offsetBy(0, 18), {1, 1}, {709, 931}},
    };
    for (const Case& c : cases) {
        const QPointF got = c.plane.transform().map(c.unit);
        EXPECT_NEAR(got.x(), c.want.x(), 1e-9) << c.unit.x() << "," << c.unit.y();
        EXPECT_NEAR(got.y(), c.want.y(), 1e-9) << c.unit.x() << "," << c.unit.y();
    }
    EXPECT_EQ(VemoArtwork::phone().offsetBy(3, 4).horizontal, VemoArtwork::phone().horizontal);
    EXPECT_EQ(VemoArtwork::phone().offsetBy(3, 4).vertical, VemoArtwork::phone().vertical);
}

TEST(VemoArtworkPlane, RoundedRectangleHasEllipticalCornersOnThePlane) {
    // A plane that only stretches, so the corners can be measured.
    const VemoArtworkPlane plane{{10, 20}, {200, 0}, {0, 100}};
    const QPainterPath path = plane.rounded(QRectF(0, 0, 1, 1), 0.1, 0.1);
    EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 200, 100));
    // The top-left corner is an ellipse 20 wide and 10 high about (30, 30):
    // just below it the left edge is straight, and a corner 10 wide and 20
    // high would have cut that point off.
    EXPECT_FALSE(path.contains(QPointF(11, 21)));
    EXPECT_FALSE(path.contains(QPointF(12, 24)));
    EXPECT_TRUE(path.contains(QPointF(22, 24)));
    EXPECT_TRUE(path.contains(QPointF(10.5, 31)));
    EXPECT_TRUE(path.contains(QPointF(31, 20.5)));
    EXPECT_EQ(path.fillRule(), Qt::WindingFill);
}

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Drawn at scale 1 in a 1015 × 890 image: drawing coordinates less the
// bounds' origin (245, 60) are pixels.
QImage drawnAtScaleOne(bool dark) {
    QImage image = blank(1015, 890);
    QPainter painter(&image);
    VemoArtwork::draw(painter, QRectF(0, 0, 1015, 890), dark);
    return image;
}

QRgb at(const QImage& image, QPointF drawing) {
    return image.pixel(int(std::floor(drawing.x() - 245)), int(std::floor(drawing.y() - 60)));
}

// Opaque grey of the given white level, allowing for 8-bit rounding.
::testing::AssertionResult isGrey(QRgb pixel, double level) {
    const int want = int(std::lround(level * 255));
    if (qAlpha(pixel) == 255 && std::abs(qRed(pixel) - want) <= 1 && qRed(pixel) == qGreen(pixel) &&
        qGreen(pixel) == qBlue(pixel)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel " << std::hex << pixel << " is not grey " << std::dec << want;
}

TEST(VemoArtwork, GreysOfBothSchemes) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QImage image = drawnAtScaleOne(dark);
        const QTransform monitor = VemoArtwork::monitor().transform();
        // The monitor's face in the middle of the screen, its outline on the
        // left edge (4.2 wide), a bar and the pointer.
        EXPECT_TRUE(isGrey(at(image, monitor.map(QPointF(0.5, 0.6))), dark ? 0.0 : 1.0));
        EXPECT_TRUE(isGrey(at(image, monitor.map(QPointF(0, 0.5)) + QPointF(0.5, 0)), dark ? 0.96 : 0.035));
        EXPECT_TRUE(isGrey(at(image, monitor.map(QPointF(0.1, 0.1385))), 0.57));
        EXPECT_TRUE(isGrey(at(image, {880, 400}), 0.57));
        // The screen border, 1.6 wide, inset 0.014 across the face.
        EXPECT_TRUE(
            isGrey(at(image, monitor.map(QPointF(0.014, 0.5)) + QPointF(0.5, 0)), dark ? 0.64 : 0.48));
        // Outside every shape nothing is drawn.
        EXPECT_EQ(qAlpha(at(image, {300, 150})), 0);
    }
}

TEST(VemoArtwork, CableIsDashedInDrawingUnits) {
    const QImage image = drawnAtScaleOne(false);
    // From (753, 616) down: dashes 10 long plus round caps of 1.4 at both
    // ends, gaps of 9 less the caps. The monitor covers the cable above
    // y ≈ 619.
    EXPECT_TRUE(isGrey(at(image, {753.5, 623}), 0.48));
    EXPECT_EQ(qAlpha(at(image, {753.5, 630.5})), 0);
    EXPECT_TRUE(isGrey(at(image, {753.5, 640}), 0.48));
    EXPECT_EQ(qAlpha(at(image, {753.5, 649.5})), 0);
}

TEST(VemoArtwork, KeyRowsStartAndEndAtTheSameLineOfThePhone) {
    const QImage image = drawnAtScaleOne(true);
    const QTransform phone = VemoArtwork::phone().transform();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const qreal middle = 0.155 + 0.169 * row + 0.0635;
        EXPECT_TRUE(isGrey(at(image, phone.map(QPointF(0.139, middle))), 0.57));
        EXPECT_TRUE(isGrey(at(image, phone.map(QPointF(0.896, middle))), 0.57));
        EXPECT_TRUE(isGrey(at(image, phone.map(QPointF(0.131, middle))), 0.0));
        EXPECT_TRUE(isGrey(at(image, phone.map(QPointF(0.904, middle))), 0.0));
    }
    // The gap after the first key of the top row: ten keys share
    // 0.765 less nine gaps of 0.013.
    const qreal firstKeyEnd = 0.135 + (0.765 - 9 * 0.013) / 10;
    EXPECT_TRUE(isGrey(at(image, phone.map(QPointF(firstKeyEnd + 0.0065, 0.155 + 0.0635))), 0.0));
    EXPECT_TRUE(isGrey(at(image, phone.map(QPointF(firstKeyEnd - 0.004, 0.155 + 0.0635))), 0.57));
}

TEST(VemoArtwork, FitsByTheLimitingSideAndCentres) {
    // 280 × 245 is limited by the height; in a view twice as wide the same
    // picture sits in the middle with equal empty sides.
    QImage narrow = blank(280, 245);
    QImage wide = blank(560, 245);
    {
        QPainter painter(&narrow);
        VemoArtwork::draw(painter, QRectF(0, 0, 280, 245), false);
    }
    {
        QPainter painter(&wide);
        VemoArtwork::draw(painter, QRectF(0, 0, 560, 245), false);
    }
    EXPECT_EQ(wide.copy(140, 0, 280, 245), narrow);
    EXPECT_EQ(wide.copy(0, 0, 140, 245), blank(140, 245));
    EXPECT_EQ(wide.copy(420, 0, 140, 245), blank(140, 245));
    // At 245 ÷ 890 the pointer at (880, 400) lands near (175, 94).
    const qreal s = 245.0 / 890;
    const QPointF pointer(140 + (880 - 752.5) * s, 122.5 + (400 - 505) * s);
    EXPECT_TRUE(isGrey(narrow.pixel(pointer.toPoint()), 0.57));
}

TEST(VemoArtwork, EmptyRectangleDrawsNothingAndEveryCallLeavesThePainterAsItWas) {
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const std::vector<QRectF> empty{{0, 0, 0, 100}, {0, 0, 100, 0}, {0, 0, -100, 100}, {0, 0, nan, 100}};
    QImage image = blank(100, 100);
    QPainter painter(&image);
    painter.translate(3, 4);
    painter.setPen(QPen(Qt::red, 7));
    painter.setBrush(Qt::blue);
    const QTransform transform = painter.transform();
    for (const QRectF& rect : empty) {
        VemoArtwork::draw(painter, rect, true);
    }
    EXPECT_EQ(image, blank(100, 100));
    VemoArtwork::draw(painter, QRectF(0, 0, 90, 90), true);
    EXPECT_NE(image, blank(100, 100));
    EXPECT_EQ(painter.transform(), transform);
    EXPECT_EQ(painter.pen(), QPen(Qt::red, 7));
    EXPECT_EQ(painter.brush(), QBrush(Qt::blue));
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
}

} // namespace
} // namespace halvorine::ui
