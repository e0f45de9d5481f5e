#include "halvorine/core/input/pointer_appearance.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace halvorine {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(PointerAppearance, ValidScales) {
    for (const double scale : {1.0, 2.25, 3.0}) {
        EXPECT_TRUE(PointerAppearance::valid(scale)) << scale;
    }
    for (const double scale : {0.5, 0.99, 3.01, 3.5, nan, inf, -inf}) {
        EXPECT_FALSE(PointerAppearance::valid(scale)) << scale;
    }
    EXPECT_EQ(PointerAppearance::range.lowerBound, 1.0);
    EXPECT_EQ(PointerAppearance::range.upperBound, 3.0);
}

struct Placement {
    const char* name;
    Point position;
    Rect display;
    Size image;
    Point hotSpot;
    Size frame;
    double scale;
    std::optional<Rect> expected;
};

const Rect retina{0, 0, 1512, 982};
const Size retinaFrame{3024, 1964};
const Size image{20, 30};
const Point hotSpot{4, 5};

const Placement placements[] = {
    {"hot spot on the pointer, doubled into a 2x frame",
     {100, 200},
     retina,
     image,
     hotSpot,
     retinaFrame,
     2,
     Rect{184, 1464, 80, 120}},
    {"display left of the main one",
     {-960, 540},
     {-1920, 0, 1920, 1080},
     {16, 16},
     {0, 0},
     {1920, 1080},
     1.5,
     Rect{960, 516, 24, 24}},
    {"minimum edges are inside", {0, 0}, retina, image, hotSpot, retinaFrame, 1, Rect{-8, 1914, 40, 60}},
    {"scale bounds accepted", {100, 200}, retina, image, hotSpot, retinaFrame, 3, Rect{176, 1414, 120, 180}},
    {"maximum x edge belongs to the next display", {1512, 200}, retina, image, hotSpot, retinaFrame, 2, {}},
    {"maximum y edge belongs to the next display", {100, 982}, retina, image, hotSpot, retinaFrame, 2, {}},
    {"pointer on another screen", {-1, 200}, retina, image, hotSpot, retinaFrame, 2, {}},
    {"scale below range", {100, 200}, retina, image, hotSpot, retinaFrame, 0.99, {}},
    {"scale above range", {100, 200}, retina, image, hotSpot, retinaFrame, 3.01, {}},
    {"scale not a number", {100, 200}, retina, image, hotSpot, retinaFrame, nan, {}},
    {"scale infinite", {100, 200}, retina, image, hotSpot, retinaFrame, inf, {}},
    {"empty image width", {100, 200}, retina, {0, 30}, hotSpot, retinaFrame, 2, {}},
    {"empty image height", {100, 200}, retina, {20, 0}, hotSpot, retinaFrame, 2, {}},
    {"empty frame", {100, 200}, retina, image, hotSpot, {0, 1964}, 2, {}},
    {"empty display", {0, 0}, {0, 0, 0, 982}, image, hotSpot, retinaFrame, 2, {}},
    {"position not a number", {nan, 200}, retina, image, hotSpot, retinaFrame, 2, {}},
    {"hot spot not a number", {100, 200}, retina, image, {4, nan}, retinaFrame, 2, {}},
    {"display origin not a number", {100, 200}, {nan, 0, 1512, 982}, image, hotSpot, retinaFrame, 2, {}},
    {"display width not a number", {100, 200}, {0, 0, nan, 982}, image, hotSpot, retinaFrame, 2, {}},
    {"image size not a number", {100, 200}, retina, {nan, 30}, hotSpot, retinaFrame, 2, {}},
    {"frame size not a number", {100, 200}, retina, image, hotSpot, {3024, nan}, 2, {}},
    {"frame size infinite", {100, 200}, retina, image, hotSpot, {inf, 1964}, 2, {}},
    {"display size infinite", {100, 200}, {0, 0, inf, 982}, image, hotSpot, retinaFrame, 2, {}},
};

TEST(PointerAppearance, Placement) {
    for (const Placement& p : placements) {
        const std::optional<Rect> placed =
            PointerAppearance::rect(p.position, p.display, p.image, p.hotSpot, p.frame, p.scale);
        ASSERT_EQ(placed.has_value(), p.expected.has_value()) << p.name;
        if (placed) {
            EXPECT_DOUBLE_EQ(placed->x, p.expected->x) << p.name;
            EXPECT_DOUBLE_EQ(placed->y, p.expected->y) << p.name;
            EXPECT_DOUBLE_EQ(placed->width, p.expected->width) << p.name;
            EXPECT_DOUBLE_EQ(placed->height, p.expected->height) << p.name;
        }
    }
}

TEST(PointerAppearance, HotSpotLandsOnThePointerRow) {
    // Whatever the scale and the display's place, the hot spot (measured down
    // from the image's top edge) must fall on the pointer's own pixel row.
    const Rect display{300, -200, 800, 600};
    const Size frame{1600, 1200};
    for (const double scale : {1.0, 1.75, 3.0}) {
        const Point position{500, 100};
        const std::optional<Rect> r =
            PointerAppearance::rect(position, display, {32, 32}, {7, 11}, frame, scale);
        ASSERT_TRUE(r);
        const double hotSpotRowFromTop = frame.height - (r->y + r->height) + scale * 11 * 2;
        EXPECT_DOUBLE_EQ(hotSpotRowFromTop, (position.y - display.y) * 2) << scale;
        EXPECT_DOUBLE_EQ(r->x + scale * 7 * 2, (position.x - display.x) * 2) << scale;
    }
}

} // namespace
} // namespace halvorine
