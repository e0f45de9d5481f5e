#include "halvorine/core/video/damage_region.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace halvorine {
namespace {

// Odd sides, so the chroma grid meets the picture's edge half-way.
const PixelRect picture{0, 0, 101, 81};

constexpr DamageRegion::Options exact{.maxRects = 16};
constexpr DamageRegion::Options chromaGrid{.chromaGrid = true, .maxRects = 64, .mergeSlack = 64};

TEST(DamageRegion, MergesOnlyWhereTheBoundingBoxCostsNoMore) {
    struct Row {
        std::string name;
        DamageRegion::Options options;
        std::vector<PixelRect> added;
        std::vector<PixelRect> expected;
    };
    const std::vector<Row> rows = {
        {.name = "apart stay apart",
         .options = exact,
         .added = {{0, 0, 10, 10}, {20, 0, 10, 10}},
         .expected = {{0, 0, 10, 10}, {20, 0, 10, 10}}},
        {.name = "inside an earlier one",
         .options = exact,
         .added = {{0, 0, 10, 10}, {2, 2, 3, 3}},
         .expected = {{0, 0, 10, 10}}},
        {.name = "around earlier ones",
         .options = exact,
         .added = {{2, 2, 3, 3}, {6, 6, 2, 2}, {0, 0, 10, 10}},
         .expected = {{0, 0, 10, 10}}},
        {.name = "a band continued",
         .options = exact,
         .added = {{0, 5, 10, 2}, {10, 5, 7, 2}},
         .expected = {{0, 5, 17, 2}}},
        {.name = "stacked rows of one width",
         .options = exact,
         .added = {{3, 0, 4, 1}, {3, 1, 4, 1}, {3, 2, 4, 1}},
         .expected = {{3, 0, 4, 3}}},
        {.name = "a gap closed joins all three",
         .options = exact,
         .added = {{0, 0, 5, 5}, {10, 0, 5, 5}, {5, 0, 5, 5}},
         .expected = {{0, 0, 15, 5}}},
        {.name = "overlapping ones whose box is smaller than both",
         .options = exact,
         .added = {{0, 0, 10, 10}, {2, 2, 10, 10}},
         .expected = {{0, 0, 12, 12}}},
        {.name = "neighbours of different heights stay apart",
         .options = exact,
         .added = {{0, 0, 5, 5}, {5, 0, 5, 6}},
         .expected = {{0, 0, 5, 5}, {5, 0, 5, 6}}},
        {.name = "the slack joins near neighbours",
         .options = chromaGrid,
         .added = {{0, 0, 4, 4}, {6, 0, 4, 4}},
         .expected = {{0, 0, 10, 4}}},
        {.name = "but not far ones",
         .options = chromaGrid,
         .added = {{0, 0, 4, 4}, {40, 40, 4, 4}},
         .expected = {{0, 0, 4, 4}, {40, 40, 4, 4}}},
        {.name = "clipped to the picture",
         .options = exact,
         .added = {{-5, 70, 10, 20}},
         .expected = {{0, 70, 5, 11}}},
        {.name = "widened to the chroma grid",
         .options = chromaGrid,
         .added = {{3, 5, 4, 3}},
         .expected = {{2, 4, 6, 4}}},
        {.name = "the grid stops at an odd edge",
         .options = chromaGrid,
         .added = {{97, 77, 10, 10}},
         .expected = {{96, 76, 5, 5}}},
        {.name = "outside or empty is nothing",
         .options = chromaGrid,
         .added = {{101, 0, 5, 5}, {0, -5, 5, 5}, {3, 3, 0, 4}, {3, 3, 4, -1}},
         .expected = {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DamageRegion damage(picture.width, picture.height, row.options);
        for (const auto& rect : row.added) {
            damage.add(rect);
        }
        EXPECT_EQ(damage.rects(), row.expected);
    }
}

// Past the cap nothing is lost, nothing reaches outside the picture, and on
// the chroma grid every rectangle stays on it.
TEST(DamageRegion, ManySmallReportsBecomeFewRectanglesThatCoverEveryChangedPixel) {
    for (const auto& [name, options] : {std::pair{"exact", exact}, std::pair{"chroma grid", chromaGrid}}) {
        std::mt19937 random(7);
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE(std::string(name) + ", round " + std::to_string(round));
            DamageRegion damage(picture.width, picture.height, options);
            std::vector<bool> changed(static_cast<std::size_t>(picture.width * picture.height));
            const int count = 1 + static_cast<int>(random() % 400);
            for (int i = 0; i < count; ++i) {
                const PixelRect rect{static_cast<int>(random() % 110) - 5,
                                     static_cast<int>(random() % 90) - 5, 1 + static_cast<int>(random() % 12),
                                     1 + static_cast<int>(random() % 12)};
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
            ASSERT_LE(rects.size(), options.maxRects);
            for (const auto& rect : rects) {
                EXPECT_EQ(rect.clipped(picture), rect) << "reaches outside the picture";
                if (options.chromaGrid) {
                    EXPECT_TRUE(rect.x % 2 == 0 && rect.y % 2 == 0) << "starts off the grid";
                    EXPECT_TRUE((rect.maxX() % 2 == 0 || rect.maxX() == picture.width) &&
                                (rect.maxY() % 2 == 0 || rect.maxY() == picture.height))
                        << "ends off the grid";
                }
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
}

TEST(DamageRegion, TheWholePictureSwallowsEverything) {
    DamageRegion damage(picture.width, picture.height, exact);
    damage.add({1, 1, 2, 2});
    damage.add({50, 50, 3, 3});
    damage.addAll();
    damage.add({7, 7, 1, 1});
    EXPECT_EQ(damage.rects(), std::vector<PixelRect>{picture});

    // A region of no picture holds nothing, whatever comes.
    DamageRegion none(0, 0, exact);
    none.addAll();
    none.add({0, 0, 5, 5});
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace halvorine
