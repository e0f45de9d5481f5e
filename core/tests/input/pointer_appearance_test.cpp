#include "halvorine/core/input/pointer_appearance.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace halvorine {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(PointerAppearance, ValidScales) {
    for (const double scale : {1.0, 2.25, 3.0}) {
        SCOPED_TRACE(scale);
        EXPECT_TRUE(PointerAppearance::valid(scale));
    }
    for (const double scale : {0.5, 0.99, 3.01, 3.5, nan, inf, -inf}) {
        SCOPED_TRACE(scale);
        EXPECT_FALSE(PointerAppearance::valid(scale));
    }
    EXPECT_EQ(PointerAppearance::range.lowerBound, 1.0);
    EXPECT_EQ(PointerAppearance::range.upperBound, 3.0);
}

const Rect retina{0, 0, 1512, 982};
const Size retinaFrame{3024, 1964};

// A pointer on a 2x display; rows change what they are about.
struct Placement {
    const char* name;
    Point position{100, 200};
    Rect display = retina;
    Size image{20, 30};
    Point hotSpot{4, 5};
    Size frame = retinaFrame;
    double scale = 2;
    std::optional<Rect> expected{};
};

const Placement placements[] = {
    {.name = "hot spot on the pointer, doubled into a 2x frame", .expected = Rect{184, 1464, 80, 120}},
    {.name = "display left of the main one",
     .position = {-960, 540},
     .display = {-1920, 0, 1920, 1080},
     .image = {16, 16},
     .hotSpot = {0, 0},
     .frame = {1920, 1080},
     .scale = 1.5,
     .expected = Rect{960, 516, 24, 24}},
    {.name = "minimum edges are inside", .position = {0, 0}, .scale = 1, .expected = Rect{-8, 1914, 40, 60}},
    {.name = "scale bounds accepted", .scale = 3, .expected = Rect{176, 1414, 120, 180}},
    {.name = "maximum x edge belongs to the next display", .position = {1512, 200}},
    {.name = "maximum y edge belongs to the next display", .position = {100, 982}},
    {.name = "pointer on another screen", .position = {-1, 200}},
    {.name = "scale below range", .scale = 0.99},
    {.name = "scale above range", .scale = 3.01},
    {.name = "scale not a number", .scale = nan},
    {.name = "scale infinite", .scale = inf},
    {.name = "empty image width", .image = {0, 30}},
    {.name = "empty image height", .image = {20, 0}},
    {.name = "empty frame", .frame = {0, 1964}},
    {.name = "empty display", .position = {0, 0}, .display = {0, 0, 0, 982}},
    {.name = "position not a number", .position = {nan, 200}},
    {.name = "hot spot not a number", .hotSpot = {4, nan}},
    {.name = "display origin not a number", .display = {nan, 0, 1512, 982}},
    {.name = "display width not a number", .display = {0, 0, nan, 982}},
    {.name = "image size not a number", .image = {nan, 30}},
    {.name = "frame size not a number", .frame = {3024, nan}},
    {.name = "frame size infinite", .frame = {inf, 1964}},
    {.name = "display size infinite", .display = {0, 0, inf, 982}},
};

TEST(PointerAppearance, Placement) {
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        const std::optional<Rect> placed =
            PointerAppearance::rect(p.position, p.display, p.image, p.hotSpot, p.frame, p.scale);
        ASSERT_EQ(placed.has_value(), p.expected.has_value());
        if (placed) {
            EXPECT_DOUBLE_EQ(placed->x, p.expected->x);
            EXPECT_DOUBLE_EQ(placed->y, p.expected->y);
            EXPECT_DOUBLE_EQ(placed->width, p.expected->width);
            EXPECT_DOUBLE_EQ(placed->height, p.expected->height);
        }
    }
}

TEST(PointerAppearance, HotSpotLandsOnThePointerRow) {
    // Whatever the scale and the display's place, the hot spot (measured down
    // from the image's top edge) must fall on the pointer's own pixel row.
    const Rect display{300, -200, 800, 600};
    const Size frame{1600, 1200};
    for (const double scale : {1.0, 1.75, 3.0}) {
        SCOPED_TRACE(scale);
        const Point position{500, 100};
        const std::optional<Rect> r =
            PointerAppearance::rect(position, display, {32, 32}, {7, 11}, frame, scale);
        ASSERT_TRUE(r);
        const double hotSpotRowFromTop = frame.height - (r->y + r->height) + scale * 11 * 2;
        EXPECT_DOUBLE_EQ(hotSpotRowFromTop, (position.y - display.y) * 2);
        EXPECT_DOUBLE_EQ(r->x + scale * 7 * 2, (position.x - display.x) * 2);
    }
}

} // namespace
} // namespace halvorine
