#include "damage_rects.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace halvorine::x11 {
namespace {

const PixelRect picture{0, 0, 100, 80};

TEST(DamageRects, MergesOnlyWhatCostsNoUnchangedPixel) {
    struct Row {
        std::string name;
        std::vector<PixelRect> added;
        std::vector<PixelRect> expected;
    };
    const std::vector<Row> rows = {
        {.name = "apart stay apart",
         .added = {{0, 0, 10, 10}, {20, 0, 10, 10}},
         .expected = {{0, 0, 10, 10}, {20, 0, 10, 10}}},
        {.name = "inside an earlier one",
         .added = {{0, 0, 10, 10}, {2, 2, 3, 3}},
         .expected = {{0, 0, 10, 10}}},
        {.name = "around earlier ones",
         .added = {{2, 2, 3, 3}, {6, 6, 2, 2}, {0, 0, 10, 10}},
         .expected = {{0, 0, 10, 10}}},
        {.name = "a band continued", .added = {{0, 5, 10, 2}, {10, 5, 7, 2}}, .expected = {{0, 5, 17, 2}}},
        {.name = "stacked rows of one width",
         .added = {{3, 0, 4, 1}, {3, 1, 4, 1}, {3, 2, 4, 1}},
         .expected = {{3, 0, 4, 3}}},
        {.name = "a gap closed joins all three",
         .added = {{0, 0, 5, 5}, {10, 0, 5, 5}, {5, 0, 5, 5}},
         .expected = {{0, 0, 15, 5}}},
        {.name = "neighbours of different heights stay apart",
         .added = {{0, 0, 5, 5}, {5, 0, 5, 6}},
         .expected = {{0, 0, 5, 5}, {5, 0, 5, 6}}},
        {.name = "clipped to the picture", .added = {{-5, 70, 10, 20}}, .expected = {{0, 70, 5, 10}}},
        {.name = "outside or empty is nothing",
         .added = {{100, 0, 5, 5}, {0, -5, 5, 5}, {3, 3, 0, 4}, {3, 3, 4, -1}},
         .expected = {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DamageRects damage(picture);
        for (const auto& rect : row.added) {
            damage.add(rect);
        }
        EXPECT_EQ(damage.rects(), row.expected);
    }
}

TEST(DamageRects, ManySmallReportsBecomeFewRectanglesThatCoverEveryChangedPixel) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DamageRects damage(picture);
        std::vector<bool> changed(static_cast<std::size_t>(picture.width * picture.height));
        const int count = 1 + static_cast<int>(random() % 200);
        for (int i = 0; i < count; ++i) {
            const PixelRect rect{static_cast<int>(random() % 110) - 5, static_cast<int>(random() % 90) - 5,
                                 1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 12)};
            damage.add(rect);
            const PixelRect inside = rect.clipped(picture);
            for (int y = inside.y; y < inside.maxY(); ++y) {
                for (int x = inside.x; x < inside.maxX(); ++x) {
                    changed[static_cast<std::size_t>(y * picture.width + x)] = true;
                }
            }
        }
        const auto rects = damage.take();
        EXPECT_TRUE(damage.empty());
        ASSERT_LE(rects.size(), DamageRects::maxRects);
        for (const auto& rect : rects) {
            EXPECT_EQ(rect.clipped(picture), rect) << "reaches outside the picture";
        }
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (!changed[static_cast<std::size_t>(y * picture.width + x)]) {
                    continue;
                }
                const bool covered = std::any_of(rects.begin(), rects.end(), [&](const PixelRect& r) {
                    return x >= r.x && x < r.maxX() && y >= r.y && y < r.maxY();
                });
                ASSERT_TRUE(covered) << "changed pixel (" << x << ", " << y << ") is missing";
            }
        }
    }
}

TEST(DamageRects, TheWholePictureSwallowsEverything) {
    DamageRects damage(picture);
    damage.add({1, 1, 2, 2});
    damage.add({50, 50, 3, 3});
    damage.addWhole();
    damage.add({7, 7, 1, 1});
    EXPECT_EQ(damage.rects(), std::vector<PixelRect>{picture});
}

} // namespace
} // namespace halvorine::x11
