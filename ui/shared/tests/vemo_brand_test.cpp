#include "gui_application.hpp"
#include "halvorine/ui/shared/brand_icons.hpp"
#include "halvorine/ui/shared/vemo_brand.hpp"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace halvorine::ui {
namespace {

// The outline's box found by walking every segment in fine steps, without
// solving for extrema.
QRectF sampledBounds(const QPainterPath& path) {
    qreal left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    auto take = [&](QPointF p) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    };
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isCurveTo()) {
            const QPointF c1 = path.elementAt(i), c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            for (int step = 0; step <= 100000; ++step) {
                const qreal t = step / 100000.0, u = 1 - t;
                take(u * u * u * current + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * end);
            }
            current = end;
            i += 2;
        } else {
            current = e;
            take(current);
        }
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

TEST(VemoBrandOutline, BoundsHugTheCurvesNotTheirControlPoints) {
    const QRectF exact = VemoBrand::outlineBounds();
    const QRectF sampled = sampledBounds(VemoBrand::outline());
    EXPECT_NEAR(exact.left(), sampled.left(), 1e-6);
    EXPECT_NEAR(exact.top(), sampled.top(), 1e-6);
    EXPECT_NEAR(exact.right(), sampled.right(), 1e-6);
    EXPECT_NEAR(exact.bottom(), sampled.bottom(), 1e-6);
    // The control point (333, -3) lies above the drawn top, (387, 315) right
    // of the drawn right edge.
    EXPECT_GT(exact.top(), 0.1);
    EXPECT_LT(exact.right(), 384);
    EXPECT_LT(VemoBrand::outline().controlPointRect().top(), 0);
}

TEST(VemoBrandOutline, TwoClosedSubpathsMeetAtTheHinge) {
    const QPainterPath& outline = VemoBrand::outline();
    std::vector<QPointF> starts;
    for (int i = 0; i < outline.elementCount(); ++i) {
        if (outline.elementAt(i).isMoveTo()) {
            starts.push_back(outline.elementAt(i));
        }
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], QPointF(7, 360));
    EXPECT_EQ(starts[1], QPointF(7, 360));
    EXPECT_EQ(QPointF(outline.elementAt(outline.elementCount() - 1)), QPointF(7, 360));
}

// The rectangle the outline's box must fill: 94 % of the limiting side, the
// outline's proportions, centred on the target.
QRectF fitted(const QRectF& target) {
    const QRectF b = VemoBrand::outlineBounds();
    const qreal aspect = b.width() / b.height();
    QSizeF size;
    if (target.width() / target.height() > aspect) {
        size = QSizeF(0.94 * target.height() * aspect, 0.94 * target.height());
    } else {
        size = QSizeF(0.94 * target.width(), 0.94 * target.width() / aspect);
    }
    QRectF r(QPointF(), size);
    r.moveCenter(target.center());
    return r;
}

TEST(VemoBrandSymbol, FitsCentredAndKeepsItsProportions) {
    const std::vector<QRectF> targets{
        {0, 0, 100, 100}, {0, 0, 200, 100},          {0, 0, 100, 300},      {-50, 20, 30, 80},
        {1, 1, 18, 16},   {0.5, 0.25, 0.001, 0.002}, {1e6, -1e6, 4e5, 3e5},
    };
    const QRectF b = VemoBrand::outlineBounds();
    for (const QRectF& target : targets) {
        SCOPED_TRACE(testing::Message()
                     << target.x() << "," << target.y() << " " << target.width() << "x" << target.height());
        const QRectF got = VemoBrand::symbol(target).boundingRect();
        const QRectF want = fitted(target);
        const qreal tolerance = 1e-9 * std::max({1.0, std::abs(target.x()), std::abs(target.y())});
        EXPECT_NEAR(got.left(), want.left(), tolerance);
        EXPECT_NEAR(got.top(), want.top(), tolerance);
        EXPECT_NEAR(got.width(), want.width(), tolerance);
        EXPECT_NEAR(got.height(), want.height(), tolerance);
        EXPECT_NEAR(got.width() / got.height(), b.width() / b.height(), 1e-9);
    }
}

TEST(VemoBrandSymbol, SquareAndWideTargets) {
    const QRectF square = VemoBrand::symbol(QRectF(0, 0, 100, 100)).boundingRect();
    EXPECT_NEAR(std::max(square.width(), square.height()), 94, 1e-9);
    EXPECT_NEAR(square.center().x(), 50, 1e-9);
    EXPECT_NEAR(square.center().y(), 50, 1e-9);

    // Twice as wide as high: the height limits, the sides get equal air.
    const QRectF wide = VemoBrand::symbol(QRectF(0, 0, 200, 100)).boundingRect();
    EXPECT_NEAR(wide.height(), 94, 1e-9);
    EXPECT_NEAR(wide.left(), 200 - wide.right(), 1e-9);
    EXPECT_NEAR(wide.top(), 3, 1e-9);
}

TEST(VemoBrandSymbol, DegenerateTargetsGiveAnEmptyPath) {
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal inf = std::numeric_limits<qreal>::infinity();
    const std::vector<QRectF> targets{
        {},
        {10, 10, 0, 50},
        {10, 10, 50, 0},
        {10, 10, -50, 50},
        {10, 10, 50, -50},
        {nan, 0, 10, 10},
        {0, 0, 10, nan},
        {0, 0, inf, 10},
        {-inf, 0, 10, 10},
        // Finite, but its centre is not.
        {1.5e308, 0, 1.5e308, 10},
    };
    for (const QRectF& target : targets) {
        SCOPED_TRACE(testing::Message()
                     << target.x() << "," << target.y() << " " << target.width() << "x" << target.height());
        EXPECT_TRUE(VemoBrand::symbol(target).isEmpty());
    }
}

// The box of the pixels that `image` covers, in device pixels.
QRect coveredBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

qreal coverage(const QImage& image) {
    qreal sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += qAlpha(image.pixel(x, y)) / 255.0;
        }
    }
    return sum / (image.width() * image.height());
}

TEST(TrayIcon, CoversTheFittedOutlineInsideTheInsetAtEveryRatio) {
    const qreal base = coverage(trayIconImage(1));
    for (qreal ratio : {1.0, 2.0, 1.5, 3.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = trayIconImage(ratio, QColor(200, 30, 40));
        ASSERT_EQ(image.size(), QSize(qRound(20 * ratio), qRound(18 * ratio)));
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        // Nothing outside the 1-pixel inset, and the covered box is the
        // fitted outline's, scaled to device pixels.
        const QRectF want = VemoBrand::symbol(QRectF(1, 1, 18, 16)).boundingRect();
        const QRect box = coveredBox(image);
        EXPECT_GE(box.left(), qFloor(1 * ratio));
        EXPECT_GE(box.top(), qFloor(1 * ratio));
        EXPECT_LE(box.right(), qCeil(19 * ratio) - 1);
        EXPECT_LE(box.bottom(), qCeil(17 * ratio) - 1);
        EXPECT_NEAR(box.left(), want.left() * ratio, 1);
        EXPECT_NEAR(box.right() + 1, want.right() * ratio, 1);
        EXPECT_NEAR(box.top(), want.top() * ratio, 1);
        EXPECT_NEAR(box.bottom() + 1, want.bottom() * ratio, 1);
        // The same share of the icon at every ratio: the outline scales
        // with the pixels instead of being drawn at its 1× size.
        EXPECT_NEAR(coverage(image), base, 0.02);
        // One colour: every covered pixel is the colour at some opacity.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255) {
                    EXPECT_EQ(c, QColor(200, 30, 40));
                }
            }
        }
    }
}

TEST(TrayIcon, FillsThePanelAndBaseAndLeavesTheGapBetweenThem) {
    const QImage image = trayIconImage(4);
    const QRectF inset(1, 1, 18, 16);
    const QTransform place = [&] {
        // Design-space points carried into the icon the way symbol() does.
        const QRectF b = VemoBrand::outlineBounds();
        const qreal s = 0.94 * std::min(inset.width() / b.width(), inset.height() / b.height());
        return QTransform(s, 0, 0, s, inset.center().x() - b.center().x() * s,
                          inset.center().y() - b.center().y() * s) *
               QTransform::fromScale(4, 4);
    }();
    auto alphaAt = [&](QPointF design) {
        const QPointF p = place.map(design);
        return qAlpha(image.pixel(int(p.x()), int(p.y())));
    };
    EXPECT_EQ(alphaAt({170, 160}), 255); // panel
    EXPECT_EQ(alphaAt({300, 320}), 255); // base
    EXPECT_EQ(alphaAt({300, 246}), 0);   // between them
}

TEST(ApplicationIcon, MarkOnATileWithAirAround) {
    for (int side : applicationIconSides) {
        SCOPED_TRACE(side);
        const QImage image = applicationIconImage(side);
        ASSERT_EQ(image.size(), QSize(side, side));
        // Corners outside the rounded tile stay clear; the tile is dark, and
        // the mark on it light.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(side - 1, side - 1)), 0);
        const QRgb tile = image.pixel(side / 2, side / 8 + 1);
        EXPECT_EQ(qAlpha(tile), 255);
        EXPECT_LT(qGray(tile), 80);
        int light = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                light += qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) == 255;
            }
        }
        EXPECT_GT(light, side * side / 10);
    }
}

TEST(ApplicationIcon, IconAndTrayPixmapCarryTheirSizes) {
    guiApplication();
    const QIcon icon = applicationIcon();
    QList<QSize> sizes;
    for (int side : applicationIconSides) {
        sizes.append(QSize(side, side));
    }
    EXPECT_EQ(icon.availableSizes(), sizes);
    EXPECT_EQ(icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              applicationIconImage(64));
    const QPixmap tray = trayIconPixmap(2);
    EXPECT_EQ(tray.size(), QSize(40, 36));
    EXPECT_EQ(tray.devicePixelRatio(), 2);
    EXPECT_EQ(tray.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), trayIconImage(2));
}

// The mark fills even-odd and the tray non-zero; the outline's subpaths never
// overlap, so both rules must cover exactly the same pixels.
TEST(VemoBrandSymbol, EvenOddAndNonZeroFillsCoverTheSamePixels) {
    const QRectF target(0, 0, 64, 48);
    auto render = [&](Qt::FillRule rule) {
        QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path = VemoBrand::symbol(target);
        path.setFillRule(rule);
        painter.fillPath(path, Qt::black);
        return image;
    };
    const QImage evenOdd = render(Qt::OddEvenFill);
    EXPECT_GT(coverage(evenOdd), 0.1);
    EXPECT_EQ(evenOdd, render(Qt::WindingFill));
}

} // namespace
} // namespace halvorine::ui
