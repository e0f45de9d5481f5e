#include "halvorine/engine/capture/capture_cursor.hpp"
#include "halvorine/engine/capture/cursor_frame_renderer.hpp"
#include "halvorine/engine/testing/fake_cursor_source.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using Pixel = std::array<std::uint8_t, 4>; // B, G, R, A

constexpr Pixel background{100, 150, 200, 255};
constexpr Pixel opaqueBlue{255, 0, 0, 255};
constexpr Pixel opaqueWhite{255, 255, 255, 255};
constexpr Pixel halfRed{0, 0, 128, 128}; // premultiplied
constexpr Pixel clear{0, 0, 0, 0};
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

PixelBuffer filledFrame(int width, int height, Pixel pixel = background) {
    PixelBuffer frame = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::copy(pixel.begin(), pixel.end(), frame.row(y) + x * 4);
        }
    }
    return frame;
}

Pixel pixelAt(const PixelBuffer& frame, int x, int y) {
    const std::uint8_t* p = frame.row(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<const CaptureCursor::Bitmap> bitmapOf(int width, int height,
                                                      const std::vector<Pixel>& pixels) {
    CaptureCursor::Bitmap bitmap{width, height, {}};
    for (const auto& pixel : pixels) {
        bitmap.pixels.insert(bitmap.pixels.end(), pixel.begin(), pixel.end());
    }
    return std::make_shared<const CaptureCursor::Bitmap>(std::move(bitmap));
}

std::shared_ptr<const CaptureCursor::Bitmap> solidBitmap(int width, int height, Pixel pixel) {
    return bitmapOf(width, height, std::vector<Pixel>(static_cast<std::size_t>(width) * height, pixel));
}

// Each pixel where `expected` says so, the frame's size included.
void expectPixels(const PixelBuffer& frame, int width, int height,
                  const std::function<Pixel(int, int)>& expected) {
    ASSERT_EQ(frame.width(), width);
    ASSERT_EQ(frame.height(), height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Pixel want = expected(x, y);
            const Pixel got = pixelAt(frame, x, y);
            if (got != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << "," << int(got[1])
                              << "," << int(got[2]) << "," << int(got[3]) << " instead of " << int(want[0])
                              << "," << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
                return;
            }
        }
    }
}

TEST(CursorFrameRenderer, StretchesThePointerOverThePlacedRectangleAndClipsItAtTheFrame) {
    struct Row {
        std::string name;
        Rect display;
        int frameWidth = 10;
        int frameHeight = 8;
        int bitmapSide = 2;
        double pointSide = 2;
        Point hotSpot{};
        Point position{};
        double scale = 2;
        // The pixels drawn, top-down: [left, right) × [top, bottom).
        int left, right, top, bottom;
    };
    const std::vector<Row> rows = {
        {.name = "inside, doubled",
         .display = {0, 0, 10, 8},
         .position = {2, 1},
         .left = 2,
         .right = 6,
         .top = 1,
         .bottom = 5},
        {.name = "top-left corner, tripled",
         .display = {0, 0, 10, 8},
         .position = {0, 0},
         .scale = 3,
         .left = 0,
         .right = 6,
         .top = 0,
         .bottom = 6},
        {.name = "bottom-right corner, mostly off the frame",
         .display = {0, 0, 10, 8},
         .position = {9, 7},
         .left = 9,
         .right = 10,
         .top = 7,
         .bottom = 8},
        {.name = "hot spot pushes it off the top-left",
         .display = {0, 0, 10, 8},
         .hotSpot = {1, 1},
         .position = {0, 0},
         .left = 0,
         .right = 2,
         .top = 0,
         .bottom = 2},
        {.name = "one and a half",
         .display = {0, 0, 10, 8},
         .position = {4, 4},
         .scale = 1.5,
         .left = 4,
         .right = 7,
         .top = 4,
         .bottom = 7},
        {.name = "display captured at twice its size, cut at the right and bottom",
         .display = {0, 0, 5, 4},
         .position = {2, 1},
         .left = 4,
         .right = 10,
         .top = 2,
         .bottom = 8},
        {.name = "display left of the main one",
         .display = {-10, 0, 10, 8},
         .position = {-8, 1},
         .left = 2,
         .right = 6,
         .top = 1,
         .bottom = 5},
        {.name = "bitmap of twice the point size, doubled on a doubled display",
         .display = {0, 0, 100, 100},
         .frameWidth = 200,
         .frameHeight = 200,
         .bitmapSide = 64,
         .pointSide = 32,
         .position = {10, 10},
         .left = 20,
         .right = 148,
         .top = 20,
         .bottom = 148},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CursorFrameRenderer renderer;
        const PixelBuffer frame = filledFrame(row.frameWidth, row.frameHeight);
        const CaptureCursor cursor{.image = solidBitmap(row.bitmapSide, row.bitmapSide, opaqueWhite),
                                   .size = {row.pointSide, row.pointSide},
                                   .hotSpot = row.hotSpot,
                                   .position = row.position};
        const PixelBuffer drawn = renderer.render(frame, cursor, row.display, row.scale);
        EXPECT_FALSE(drawn.isSameBuffer(frame));
        EXPECT_EQ(renderer.drawnRect(),
                  (PixelRect{row.left, row.top, row.right - row.left, row.bottom - row.top}));
        expectPixels(drawn, row.frameWidth, row.frameHeight, [&](int x, int y) {
            const bool inside = x >= row.left && x < row.right && y >= row.top && y < row.bottom;
            return inside ? opaqueWhite : background;
        });
        // The captured frame may still be on its way elsewhere.
        expectPixels(frame, row.frameWidth, row.frameHeight, [](int, int) { return background; });
    }
}

TEST(CursorFrameRenderer, BlendsEachBitmapPixelOverTheFrame) {
    struct Row {
        std::string name;
        std::vector<Pixel> bitmap; // 2 × 2, top row first
        // What each of the four doubled bitmap pixels turns into.
        std::vector<Pixel> expected;
    };
    const std::vector<Row> rows = {
        {.name = "opaque",
         .bitmap = {opaqueBlue, opaqueWhite, opaqueWhite, opaqueBlue},
         .expected = {opaqueBlue, opaqueWhite, opaqueWhite, opaqueBlue}},
        // 0 + 100·127/255, 0 + 150·127/255, 128 + 200·127/255, 128 + 255·127/255
        {.name = "half transparent and clear",
         .bitmap = {halfRed, clear, opaqueBlue, halfRed},
         .expected = {Pixel{50, 75, 228, 255}, background, opaqueBlue, Pixel{50, 75, 228, 255}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CursorFrameRenderer renderer;
        const PixelBuffer frame = filledFrame(8, 6);
        const CaptureCursor cursor{.image = bitmapOf(2, 2, row.bitmap), .size = {2, 2}, .position = {3, 1}};
        const PixelBuffer drawn = renderer.render(frame, cursor, Rect{0, 0, 8, 6}, 2);
        // The corners of the doubled bitmap are its own pixels; between
        // them the filter mixes neighbours.
        const int corners[4][2] = {{3, 1}, {6, 1}, {3, 4}, {6, 4}};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pixelAt(drawn, corners[i][0], corners[i][1]), row.expected[i]);
        }
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (x < 3 || x >= 7 || y < 1 || y >= 5) {
                    EXPECT_EQ(pixelAt(drawn, x, y), background) << x << ", " << y;
                }
            }
        }
    }
}

// Nearest-neighbour enlargement by 1.5 or 2.5 repeats every other source
// pixel: a smooth ramp turns into stairs of uneven width. Filtered, every
// step between neighbouring pixels is the same, the ends held.
TEST(CursorFrameRenderer, EnlargesSmoothlyWithEvenSteps) {
    // Eight opaque greys rising by 32 from left to right.
    std::vector<Pixel> ramp;
    for (int i = 0; i < 8; ++i) {
        const auto grey = static_cast<std::uint8_t>(32 * i);
        ramp.push_back({grey, grey, grey, 255});
    }
    for (const double scale : {1.5, 2.5}) {
        SCOPED_TRACE(scale);
        CursorFrameRenderer renderer;
        const PixelBuffer frame = filledFrame(40, 4);
        const CaptureCursor cursor{.image = bitmapOf(8, 1, ramp), .size = {8, 1}, .position = {0, 0}};
        const PixelBuffer drawn = renderer.render(frame, cursor, Rect{0, 0, 40, 4}, scale);
        const int width = static_cast<int>(8 * scale);
        const double step = 32 / scale;
        // Away from the held ends, each pixel's centre lies between two
        // source centres.
        const int from = static_cast<int>(std::ceil(scale / 2));
        for (int x = from; x + 1 < width - from; ++x) {
            const int rise = pixelAt(drawn, x + 1, 0)[0] - pixelAt(drawn, x, 0)[0];
            EXPECT_NEAR(rise, step, 1.0) << "between pixels " << x << " and " << x + 1;
        }
        EXPECT_EQ(pixelAt(drawn, 0, 0), ramp.front());
        EXPECT_EQ(pixelAt(drawn, width - 1, 0), ramp.back());
    }
}

// Colour and coverage are filtered together: where an opaque red pointer
// fades into its see-through margin, white behind it shows through, with no
// darker or paler red than the two ends.
TEST(CursorFrameRenderer, FiltersPremultipliedWithoutFringes) {
    CursorFrameRenderer renderer;
    const PixelBuffer frame = filledFrame(12, 4, opaqueWhite);
    const CaptureCursor cursor{
        .image = bitmapOf(2, 1, {Pixel{0, 0, 255, 255}, clear}), .size = {2, 1}, .position = {0, 0}};
    const PixelBuffer drawn = renderer.render(frame, cursor, Rect{0, 0, 12, 4}, 2.5);
    int previous = -1;
    for (int x = 0; x < 5; ++x) {
        SCOPED_TRACE(x);
        const Pixel p = pixelAt(drawn, x, 0);
        EXPECT_EQ(p[2], 255) << "red over white stays fully red";
        EXPECT_EQ(p[0], p[1]);
        EXPECT_GE(static_cast<int>(p[0]), previous) << "the white behind shows more towards the margin";
        previous = p[0];
    }
    EXPECT_EQ(pixelAt(drawn, 0, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(drawn, 4, 0), opaqueWhite);
}

// The scaled bitmap is kept while the shape and scale stay, and made again
// for a new shape of the same size or a new scale.
TEST(CursorFrameRenderer, ScalesEachNewShapeAndScaleAfresh) {
    struct Row {
        std::string name;
        Pixel colour;
        double scale;
    };
    const std::vector<Row> rows = {
        {.name = "white", .colour = opaqueWhite, .scale = 2},
        {.name = "white again, a bitmap of its own", .colour = opaqueWhite, .scale = 2},
        {.name = "blue, same size", .colour = opaqueBlue, .scale = 2},
        {.name = "blue, larger", .colour = opaqueBlue, .scale = 3},
        {.name = "white, larger", .colour = opaqueWhite, .scale = 3},
    };
    CursorFrameRenderer renderer;
    const PixelBuffer frame = filledFrame(10, 8);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CaptureCursor cursor{
            .image = solidBitmap(2, 2, row.colour), .size = {2, 2}, .position = {1, 1}};
        const PixelBuffer drawn = renderer.render(frame, cursor, Rect{0, 0, 10, 8}, row.scale);
        const int side = static_cast<int>(2 * row.scale);
        EXPECT_EQ(renderer.drawnRect(), (PixelRect{1, 1, side, side}));
        expectPixels(drawn, 10, 8, [&](int x, int y) {
            return x >= 1 && x < 1 + side && y >= 1 && y < 1 + side ? row.colour : background;
        });
    }
}

TEST(CursorFrameRenderer, HandsTheFrameBackWhenThereIsNothingToDraw) {
    const CaptureCursor pointer{.image = solidBitmap(2, 2, opaqueWhite), .size = {2, 2}, .position = {3, 1}};
    CaptureCursor withoutImage = pointer;
    withoutImage.image = nullptr;
    withoutImage.size = {};
    CaptureCursor onAnotherDisplay = pointer;
    onAnotherDisplay.position = {8, 1}; // the right edge belongs to the next display
    struct Row {
        std::string name;
        std::optional<CaptureCursor> cursor;
        double scale;
    };
    const std::vector<Row> rows = {
        {.name = "natural size", .cursor = pointer, .scale = 1.0},
        {.name = "NaN scale", .cursor = pointer, .scale = nan},
        {.name = "no snapshot", .cursor = std::nullopt, .scale = 2},
        {.name = "no pointer image", .cursor = withoutImage, .scale = 2},
        {.name = "pointer on another display", .cursor = onAnotherDisplay, .scale = 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CursorFrameRenderer renderer;
        const PixelBuffer frame = filledFrame(8, 6);
        EXPECT_TRUE(renderer.render(frame, row.cursor, Rect{0, 0, 8, 6}, row.scale).isSameBuffer(frame));
        EXPECT_EQ(renderer.poolSize(), Size{}) << "no pool for a frame that is not drawn on";
    }
}

TEST(CursorFrameRenderer, KeepsOnePoolPerFrameSizeAndFallsBackWhenItIsEmpty) {
    const CaptureCursor pointer{.image = solidBitmap(2, 2, opaqueWhite), .size = {2, 2}, .position = {1, 1}};
    CursorFrameRenderer renderer(2);
    const PixelBuffer large = filledFrame(12, 10);
    const PixelBuffer small = filledFrame(8, 6);

    const PixelBuffer first = renderer.render(large, pointer, Rect{0, 0, 8, 6}, 2);
    EXPECT_EQ(first.width(), 12);
    EXPECT_EQ(renderer.poolSize(), (Size{12, 10}));

    std::vector<PixelBuffer> held;
    held.push_back(renderer.render(small, pointer, Rect{0, 0, 8, 6}, 2));
    held.push_back(renderer.render(small, pointer, Rect{0, 0, 8, 6}, 2));
    EXPECT_EQ(renderer.poolSize(), (Size{8, 6}));
    for (const auto& buffer : held) {
        EXPECT_FALSE(buffer.isSameBuffer(small));
        EXPECT_EQ(buffer.width(), 8);
    }
    EXPECT_TRUE(renderer.render(small, pointer, Rect{0, 0, 8, 6}, 2).isSameBuffer(small))
        << "with every buffer still held by an encoder, the frame goes on without the pointer";
    EXPECT_EQ(renderer.drawnRect(), std::nullopt);

    const PixelBuffer recycled = held.front();
    held.clear();
    const PixelBuffer again = renderer.render(small, pointer, Rect{0, 0, 8, 6}, 2);
    EXPECT_FALSE(again.isSameBuffer(small));
    EXPECT_FALSE(again.isSameBuffer(recycled)) << "still held here";
    EXPECT_EQ(pixelAt(again, 1, 1), opaqueWhite);
}

TEST(CaptureCursor, ReadsThePointerThroughItsSource) {
    testing::FakeCursorSource source;
    const Rect display{100, 0, 8, 6};

    const CaptureCursor none = CaptureCursor::current(source, display);
    EXPECT_EQ(source.askedAbout, display);
    EXPECT_EQ(none.image, nullptr);
    EXPECT_EQ(none.size, Size{});
    EXPECT_EQ(none.hotSpot, Point{});
    EXPECT_EQ(none.position, Point{});

    source.image = CursorImage{
        .width = 1, .height = 2, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}, .hotSpot = {0, 1}, .position = {3, 4}};
    const CaptureCursor some = CaptureCursor::current(source, display);
    ASSERT_NE(some.image, nullptr);
    EXPECT_EQ(some.image->pixels, source.image->pixels);
    EXPECT_EQ(some.size, (Size{1, 2}));
    EXPECT_EQ(some.hotSpot, (Point{0, 1}));
    EXPECT_EQ(some.position, (Point{3, 4}));

    source.image->pixels.pop_back();
    const CaptureCursor torn = CaptureCursor::current(source, display);
    EXPECT_EQ(torn.image, nullptr) << "a bitmap shorter than its size says is not drawn";
    EXPECT_EQ(torn.size, Size{});
}

TEST(CaptureCursor, MatchesOnlyWhatWouldBeDrawnTheSame) {
    const CaptureCursor base{
        .image = solidBitmap(2, 2, opaqueWhite), .size = {2, 2}, .hotSpot = {1, 0}, .position = {10, 20}};
    const auto modified = [&](auto change) {
        CaptureCursor copy = base;
        change(copy);
        return std::optional<CaptureCursor>(copy);
    };
    struct Row {
        std::string name;
        std::optional<CaptureCursor> other;
        bool matches;
    };
    const std::vector<Row> rows = {
        {.name = "itself", .other = base, .matches = true},
        {.name = "an equal bitmap of its own",
         .other = modified([](CaptureCursor& c) { c.image = solidBitmap(2, 2, opaqueWhite); }),
         .matches = true},
        {.name = "absent", .other = std::nullopt, .matches = false},
        {.name = "moved by a fraction",
         .other = modified([](CaptureCursor& c) { c.position.x += 0.25; }),
         .matches = false},
        {.name = "other hot spot",
         .other = modified([](CaptureCursor& c) { c.hotSpot.y = 1; }),
         .matches = false},
        {.name = "other size",
         .other = modified([](CaptureCursor& c) { c.size.height = 3; }),
         .matches = false},
        {.name = "other shape, same size",
         .other = modified([](CaptureCursor& c) { c.image = solidBitmap(2, 2, opaqueBlue); }),
         .matches = false},
        {.name = "same bytes, other bitmap shape",
         .other = modified([](CaptureCursor& c) { c.image = solidBitmap(1, 4, opaqueWhite); }),
         .matches = false},
        {.name = "no image",
         .other = modified([](CaptureCursor& c) { c.image = nullptr; }),
         .matches = false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(base.matches(row.other), row.matches);
        if (row.other) {
            EXPECT_EQ(row.other->matches(base), row.matches) << "either way round";
        }
    }

    const CaptureCursor empty{};
    EXPECT_TRUE(empty.matches(CaptureCursor{})) << "two snapshots without a pointer";
    const CaptureCursor lost{.position = {nan, 0}};
    EXPECT_FALSE(lost.matches(lost));
}

} // namespace
} // namespace halvorine
