#include "halvorine/core/video/pixel_buffer.hpp"
#include "video/macroblock_refinement.hpp"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using video::MacroblockRefinement;

// H.264's highest quantiser: libx264 compares a held macroblock's quantiser
// with the one it had in the picture before after clamping the current one
// to this, so one held above it is analysed again in every picture after.
constexpr int highestQuantiser = 51;

enum class Content { flat, checkerboard };

// libx264's adaptive offset for the content (strength 1): 1.0397 times the
// log2 of the macroblock's variance times its sample count, less 14.427. A
// flat macroblock has none (log2 of 1), a luma checkerboard of 0 and 255 has
// 256 * 127.5^2 = 4,161,600.
float adaptiveOffset(Content content) {
    return content == Content::flat ? -15.0f : 7.86f;
}

// A picture of 4 x 3 macroblocks, all of `content`, grey in chroma.
PixelBuffer picture(Content content) {
    const PixelBuffer out = PixelBuffer::allocate(64, 48, PixelFormat::yuv420);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            out.row(y, 0)[x] = content == Content::flat ? 128 : ((x + y) % 2 == 0 ? 0 : 255);
        }
    }
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < 24; ++y) {
            std::fill_n(out.row(y, p), 32, std::uint8_t{128});
        }
    }
    return out;
}

TEST(MacroblockRefinement, HoldsUnchangedMacroblocksAtQuantisersLibx264KeepsThemAt) {
    struct Case {
        const char* name;
        Content content;
        // The keyframe's quantiser, the inter pictures' since, and a second
        // keyframe's after them, if any.
        int keyframe;
        std::vector<int> inter;
        // Whether the next picture still holds the unchanged macroblocks.
        bool held;
        std::optional<int> nextKeyframe = std::nullopt;
    };
    const Case cases[] = {
        {.name = "a flat desktop", .content = Content::flat, .keyframe = 30, .inter = {30}, .held = true},
        {.name = "detail", .content = Content::checkerboard, .keyframe = 20, .inter = {20}, .held = true},
        {.name = "detail at a quantiser that high already",
         .content = Content::checkerboard,
         .keyframe = 45,
         .inter = {45},
         .held = false},
        {.name = "a flat desktop at that quantiser",
         .content = Content::flat,
         .keyframe = 45,
         .inter = {45},
         .held = true},
        {.name = "right after a keyframe, far coarser than the inter picture before",
         .content = Content::checkerboard,
         .keyframe = 12,
         .inter = {12, 11},
         .held = true,
         .nextKeyframe = 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer content = picture(c.content);
        MacroblockRefinement refinement(64, 48, 1.0f);
        const std::vector<std::uint8_t> unchanged(12, 1);
        EXPECT_EQ(refinement.offsets(nullptr, content), nullptr);
        refinement.coded(c.keyframe, true);
        for (const int quantiser : c.inter) {
            refinement.offsets(unchanged.data(), content);
            refinement.coded(quantiser, false);
        }
        if (c.nextKeyframe) {
            EXPECT_EQ(refinement.offsets(nullptr, content), nullptr);
            refinement.coded(*c.nextKeyframe, true);
        }
        const int codedAt = c.nextKeyframe.value_or(c.keyframe);
        const int lastInter = c.inter.back();
        const float* offsets = refinement.offsets(unchanged.data(), content);
        ASSERT_NE(offsets, nullptr);
        // Every macroblock is alike.
        EXPECT_EQ(std::count(offsets, offsets + 12, offsets[0]), 12);
        if (!c.held) {
            EXPECT_EQ(offsets[0], 0.0f);
            continue;
        }
        // The quantiser libx264 gives a macroblock when the frame's comes out
        // at the last inter picture's: no lower than the one it was coded
        // at, and under H.264's highest with room for the frame's quantiser
        // to rise a little.
        const float quantiser = static_cast<float>(lastInter) + adaptiveOffset(c.content) + offsets[0];
        EXPECT_GT(offsets[0], 0.0f);
        EXPECT_LE(quantiser, highestQuantiser - 2);
        EXPECT_GE(quantiser, static_cast<float>(codedAt) + adaptiveOffset(c.content));
    }
}

} // namespace
} // namespace halvorine
