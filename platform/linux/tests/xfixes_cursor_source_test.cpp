#include "halvorine/platform/xfixes_cursor_source.hpp"
#include "x11_test_helpers.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorine {
namespace {

TEST(XFixesCursorSource, TheServersPointerWithItsHotSpotInside) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    XFixesCursorSource source({.display = server.display()});

    const auto image = source.current(Rect{0, 0, 1280, 800});
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(image->width, 0);
    EXPECT_GT(image->height, 0);
    EXPECT_LE(image->width, 256);
    EXPECT_LE(image->height, 256);
    EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height * 4);
    EXPECT_GE(image->hotSpot.x, 0);
    EXPECT_LT(image->hotSpot.x, image->width);
    EXPECT_GE(image->hotSpot.y, 0);
    EXPECT_LT(image->hotSpot.y, image->height);

    // Narrowed pixels stay premultiplied: no colour above its alpha, which a
    // mix-up of the 8-byte pixels or the byte order would break.
    bool anyVisible = false;
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        const auto alpha = image->pixels[i + 3];
        anyVisible = anyVisible || alpha > 0;
        ASSERT_LE(image->pixels[i], alpha) << "pixel " << i / 4;
        ASSERT_LE(image->pixels[i + 1], alpha) << "pixel " << i / 4;
        ASSERT_LE(image->pixels[i + 2], alpha) << "pixel " << i / 4;
    }
    EXPECT_TRUE(anyVisible);
}

TEST(XFixesCursorSource, PositionFollowsThePointerRelativeToTheDisplay) {
    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    XFixesCursorSource source({.display = server.display()});
    struct Row {
        std::string name;
        PointerMove how;
        int x, y;
        Rect display;
        Point expected;
    };
    const std::vector<Row> rows = {
        {.name = "warped, whole screen",
         .how = PointerMove::warp,
         .x = 100,
         .y = 200,
         .display = {0, 0, 1280, 800},
         .expected = {100, 200}},
        {.name = "moved by XTest, right half",
         .how = PointerMove::xtestMotion,
         .x = 900,
         .y = 50,
         .display = {640, 0, 640, 800},
         .expected = {260, 50}},
        {.name = "warped, on the display left of the asked one",
         .how = PointerMove::warp,
         .x = 10,
         .y = 700,
         .display = {640, 0, 640, 800},
         .expected = {-630, 700}},
        {.name = "moved by XTest, bottom-right corner",
         .how = PointerMove::xtestMotion,
         .x = 1279,
         .y = 799,
         .display = {0, 400, 1280, 400},
         .expected = {1279, 399}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(movePointer(server.display(), row.how, row.x, row.y));
        const auto image = source.current(row.display);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->position, row.expected);
    }
}

TEST(XFixesCursorSource, NoneWithoutAServer) {
    XFixesCursorSource absent({.display = ":99999"});
    EXPECT_FALSE(absent.current(Rect{0, 0, 1280, 800}).has_value());

    Xvfb server;
    ASSERT_FALSE(server.display().empty());
    XFixesCursorSource source({.display = server.display()});
    ASSERT_TRUE(source.current(Rect{0, 0, 1280, 800}).has_value());
    server.stop();
    EXPECT_FALSE(source.current(Rect{0, 0, 1280, 800}).has_value()) << "a lost server is no pointer";
}

} // namespace
} // namespace halvorine
