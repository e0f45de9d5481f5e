#include "halvorine/core/video/premultiplied_blend.hpp"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A

constexpr Pixel background{100, 150, 200, 255};
constexpr Pixel blue{255, 0, 0, 255};
constexpr Pixel green{0, 255, 0, 255};
constexpr Pixel white{255, 255, 255, 255};
constexpr Pixel halfRed{0, 0, 128, 128}; // premultiplied
// halfRed over the background: 0 + 100·127/255, 0 + 150·127/255, 128 + 200·127/255, 128 + 255·127/255.
constexpr Pixel halfRedOverBackground{50, 75, 228, 255};

// A 2 × 2 bitmap, top row first: blue, green / white, half red.
const std::vector<std::uint8_t> bitmapPixels = {255, 0,   0,   255, 0, 255, 0,   255,
                                                255, 255, 255, 255, 0, 0,   128, 128};

PixelBuffer backgroundPicture() {
    PixelBuffer picture = PixelBuffer::allocate(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::copy(background.begin(), background.end(), picture.row(y) + x * 4);
        }
    }
    return picture;
}

Pixel pixelAt(const PixelBuffer& picture, int x, int y) {
    const std::uint8_t* p = picture.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(PremultipliedBlend, PlacesTheBitmapByPixelCentresAndClipsItAtThePicture) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::string name;
        Rect placed;
        PixelRect covered;
        // What each covered pixel turns into, row by row; the rest keeps the background.
        std::vector<Pixel> expected;
    };
    const std::vector<Row> rows = {
        {.name = "natural size on whole pixels",
         .placed = {1, 1, 2, 2},
         .covered = {1, 1, 2, 2},
         .expected = {blue, green, white, halfRedOverBackground}},
        {.name = "less than half a pixel off rounds to the same pixels",
         .placed = {0.4, 1.4, 2, 2},
         .covered = {0, 1, 2, 2},
         .expected = {blue, green, white, halfRedOverBackground}},
        {.name = "hanging over the top-left corner",
         .placed = {-1, -1, 2, 2},
         .covered = {0, 0, 1, 1},
         .expected = {halfRedOverBackground}},
        {.name = "hanging over the bottom-right corner",
         .placed = {3, 3, 2, 2},
         .covered = {3, 3, 1, 1},
         .expected = {blue}},
        {.name = "doubled",
         .placed = {0, 0, 4, 4},
         .covered = {0, 0, 4, 4},
         .expected = {blue, blue, green, green, blue, blue, green, green, white, white, halfRedOverBackground,
                      halfRedOverBackground, white, white, halfRedOverBackground, halfRedOverBackground}},
        {.name = "wholly outside", .placed = {4, 0, 2, 2}, .covered = {}, .expected = {}},
        {.name = "no size", .placed = {1, 1, 0, 2}, .covered = {}, .expected = {}},
        {.name = "not a number", .placed = {nan, 1, 2, 2}, .covered = {}, .expected = {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PixelBuffer picture = backgroundPicture();
        const PixelRect covered = blendPremultiplied(picture, {bitmapPixels.data(), 2, 2}, row.placed);
        EXPECT_EQ(covered, row.covered);
        std::size_t next = 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const bool inside = x >= row.covered.x && x < row.covered.maxX() && y >= row.covered.y &&
                                    y < row.covered.maxY();
                const Pixel want = inside ? row.expected.at(next++) : background;
                EXPECT_EQ(pixelAt(picture, x, y), want) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

} // namespace
} // namespace halvorine
