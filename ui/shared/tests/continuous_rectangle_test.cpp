#include "halvorine/ui/shared/continuous_rectangle.hpp"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace halvorine::ui {
namespace {

// Whether two outlines agree at every point of a fine grid over `area` that
// lies farther than `margin` from both outlines' edges (where rounding may
// legitimately differ).
bool sameShape(const QPainterPath& a, const QPainterPath& b, const QRectF& area, qreal margin) {
    const qreal step = 0.25;
    for (qreal y = area.top() + step / 2; y < area.bottom(); y += step) {
        for (qreal x = area.left() + step / 2; x < area.right(); x += step) {
            const QRectF probe(x - margin, y - margin, 2 * margin, 2 * margin);
            const bool inA = a.contains(QPointF(x, y));
            const bool nearEdge = a.intersects(probe) && !a.contains(probe);
            if (!nearEdge && inA != b.contains(QPointF(x, y))) {
                return false;
            }
        }
    }
    return true;
}

QPainterPath plainRounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

TEST(ContinuousRoundedRect, WithoutSmoothingOrRoomItIsThePlainRoundedShape) {
    struct Case {
        QRectF rect;
        qreal radius;
        qreal smoothing;
        qreal plainRadius;
    };
    const Case cases[] = {
        {{0, 0, 200, 120}, 24, 0, 24},
        {{10, 5, 90, 90}, 45, 0, 45},
        // Capsules: half the height leaves no room for smoothing.
        {{0, 0, 160, 36}, 18, 0.6, 18},
        {{0, 0, 36, 160}, 18, 0.6, 18},
        // A radius larger than the shape allows gives way to a capsule.
        {{0, 0, 160, 36}, 40, 0.6, 18},
    };
    for (const Case& c : cases) {
        const QPainterPath shape = continuousRoundedRect(c.rect, c.radius, c.smoothing);
        EXPECT_EQ(shape.boundingRect(), c.rect);
        // One corner is enough: the corners are mirror images (below).
        const qreal extent = std::min(c.rect.width(), c.rect.height()) / 2;
        const QRectF corner(c.rect.right() - extent, c.rect.top(), extent, extent);
        EXPECT_TRUE(sameShape(shape, plainRounded(c.rect, c.plainRadius), corner, 0.06))
            << c.rect.width() << "x" << c.rect.height() << " radius " << c.radius;
    }
}

TEST(ContinuousRoundedRect, CornersLeaveTheEdgesEarlierAndMeetTheArcOnTheDiagonal) {
    const QRectF rect(0, 0, 200, 120);
    const qreal r = 24;
    const QPainterPath shape = continuousRoundedRect(rect, r, 0.6);
    const QPainterPath plain = plainRounded(rect, r);
    EXPECT_EQ(shape.boundingRect(), rect);

    // Just inside the top edge, a little before where a quarter circle
    // starts: the plain corner still runs straight there, the continuous
    // one has begun to turn.
    const QPointF nearEdge(rect.right() - 1.1 * r, 0.1);
    EXPECT_TRUE(plain.contains(nearEdge));
    EXPECT_FALSE(shape.contains(nearEdge));
    // Far enough from the corner both are straight.
    EXPECT_TRUE(shape.contains(QPointF(rect.right() - 1.7 * r, 0.05)));

    // On the diagonal the middle of the corner is the same circle.
    const QPointF centre(rect.right() - r, r);
    const QPointF outward(std::sqrt(0.5), -std::sqrt(0.5));
    EXPECT_TRUE(shape.contains(centre + (r - 0.1) * outward));
    EXPECT_FALSE(shape.contains(centre + (r + 0.1) * outward));

    // The four corners are mirror images.
    for (qreal y = 0.25; y < 40; y += 0.5) {
        for (qreal x = 0.25; x < 40; x += 0.5) {
            const bool inside = shape.contains(QPointF(x, y));
            ASSERT_EQ(shape.contains(QPointF(rect.right() - x, y)), inside) << x << "," << y;
            ASSERT_EQ(shape.contains(QPointF(x, rect.bottom() - y)), inside) << x << "," << y;
            ASSERT_EQ(shape.contains(QPointF(rect.right() - x, rect.bottom() - y)), inside) << x << "," << y;
        }
    }
}

TEST(ContinuousRoundedRect, EmptyRectanglesDrawNothing) {
    EXPECT_TRUE(continuousRoundedRect(QRectF(0, 0, 0, 20), 8).isEmpty());
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 8).isEmpty());
}

} // namespace
} // namespace halvorine::ui
