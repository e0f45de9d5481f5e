#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/damaged_picture_converter.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "video/failing_allocation.hpp"
#include "video/video_test_support.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <array>
#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <thread>

namespace halvorine {
namespace {

TEST(PixelBuffer, WrappedMemoryIsReleasedOnceByTheLastCopy) {
    std::vector<std::uint8_t> memory(16 * 4 * 2);
    int releases = 0;
    std::optional<PixelBuffer> copy;
    {
        const PixelBuffer buffer = PixelBuffer::wrap(memory.data(), 16, 2, 64, [&] { ++releases; });
        copy = buffer;
        EXPECT_TRUE(copy->isSameBuffer(buffer));
        EXPECT_EQ(copy->row(1), memory.data() + 64);
    }
    EXPECT_EQ(releases, 0);
    copy.reset();
    EXPECT_EQ(releases, 1);
    EXPECT_THROW(PixelBuffer::wrap(memory.data(), 17, 2, 64, {}), std::invalid_argument);
}

TEST(PixelBufferPool, ReusesItsBuffersAndRefusesOneTooMany) {
    PixelBufferPool pool(64, 32, 3);
    std::vector<PixelBuffer> held;
    for (int i = 0; i < 3; ++i) {
        std::optional<PixelBuffer> b = pool.take();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width(), 64);
        EXPECT_GE(b->stride(), 64u * 4);
        held.push_back(*b);
    }
    const PixelBuffer copy = held[0]; // copies share a slot
    EXPECT_FALSE(pool.take());
    EXPECT_EQ(pool.inUse(), 3u);

    std::uint8_t* const memory = held[1].data();
    held.erase(held.begin() + 1);
    std::optional<PixelBuffer> again = pool.take();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data(), memory) << "a returned buffer is reused, not reallocated";
}

TEST(PixelBufferPool, BuffersMayOutliveThePoolAndReturnFromOtherThreads) {
    PixelBuffer survivor;
    {
        PixelBufferPool pool(8, 8, 2);
        survivor = pool.take().value();
        PixelBuffer other = pool.take().value();
        std::thread([b = std::move(other)]() mutable { b = PixelBuffer(); }).join();
        EXPECT_EQ(pool.inUse(), 1u);
    }
    survivor.data()[0] = 1; // still valid memory after the pool is gone
    survivor = PixelBuffer();
}

// An odd-sided 4:2:0 picture reaches the even size, its last column and row
// repeated, once its owner asks for it: only buffers with room for it can.
TEST(PixelBuffer, RepeatedEdgesReachTheEvenSize) {
    struct Case {
        int width, height;
    };
    const Case sizes[] = {{.width = 6, .height = 4},
                          {.width = 7, .height = 4},
                          {.width = 6, .height = 5},
                          {.width = 1, .height = 1},
                          {.width = 65, .height = 3}};
    PixelBufferPool pool(65, 3, 1, PixelFormat::yuv420);
    for (const Case& c : sizes) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const bool even = c.width % 2 == 0 && c.height % 2 == 0;
        PixelBuffer buffer = PixelBuffer::allocate(c.width, c.height, PixelFormat::yuv420);
        if (c.width == pool.width() && c.height == pool.height()) {
            buffer = pool.take().value();
        }
        EXPECT_EQ(buffer.hasEvenEdges(), even);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                buffer.row(y)[x] = static_cast<std::uint8_t>(1 + x + 7 * y);
            }
        }
        buffer.repeatEdges();
        EXPECT_TRUE(buffer.hasEvenEdges());
        const int evenWidth = c.width + c.width % 2;
        const int evenHeight = c.height + c.height % 2;
        for (int y = 0; y < evenHeight; ++y) {
            for (int x = 0; x < evenWidth; ++x) {
                EXPECT_EQ(buffer.row(y)[x], 1 + std::min(x, c.width - 1) + 7 * std::min(y, c.height - 1))
                    << x << "," << y;
            }
        }

        // Planes wrapped from elsewhere have no room, and BGRA has no edges to repeat.
        const PixelBuffer foreign = PixelBuffer::wrapPlanes(
            {buffer.data(0), buffer.data(1), buffer.data(2)},
            {buffer.stride(0), buffer.stride(1), buffer.stride(2)}, c.width, c.height, {});
        foreign.repeatEdges();
        EXPECT_EQ(foreign.hasEvenEdges(), even);
        const PixelBuffer bgra = PixelBuffer::allocate(c.width, c.height);
        bgra.repeatEdges();
        EXPECT_FALSE(bgra.hasEvenEdges());
    }
}

TEST(VideoPixelScaler, CreationLimits) {
    struct Case {
        int width, height;
        bool accepted;
    };
    const Case cases[] = {
        {.width = 0, .height = 1080, .accepted = false},   {.width = 1920, .height = 4097, .accepted = false},
        {.width = -1, .height = 10, .accepted = false},    {.width = 1, .height = 1, .accepted = true},
        {.width = 4096, .height = 4096, .accepted = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::optional<CodecError> refused;
        try {
            VideoPixelScaler scaler(c.width, c.height);
        } catch (const CodecError& e) {
            refused = e;
        }
        EXPECT_EQ(refused, c.accepted ? std::nullopt : std::optional(CodecError::invalidFrame()));
    }
}

// Capture hands over BGRA; a picture that is already 4:2:0 at the size (as
// the scaler of a larger stream makes it) goes to the encoder as it is too.
TEST(VideoPixelScaler, BufferAtTheTargetSizePassesUntouched) {
    struct Case {
        const char* name;
        PixelFormat format;
    };
    const Case cases[] = {
        {.name = "BGRA", .format = PixelFormat::bgra},
        {.name = "4:2:0", .format = PixelFormat::yuv420},
    };
    VideoPixelScaler scaler(320, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelBuffer buffer = PixelBuffer::allocate(320, 200, c.format);
        buffer.row(0)[0] = 3;
        PixelBuffer resized;
        ASSERT_NO_THROW(resized = scaler.resize(buffer));
        EXPECT_TRUE(resized.isSameBuffer(buffer));
        EXPECT_EQ(buffer.row(0)[0], 3);
    }
    EXPECT_THROW(scaler.resize(PixelBuffer()), CodecError);
}

// The capture side handles CodecError from resize and nothing else, so
// memory running out while the pool fills must arrive as one.
TEST(VideoPixelScaler, RunningOutOfMemoryIsACodecError) {
    VideoPixelScaler scaler(64, 36);
    const PixelBuffer source = PixelBuffer::allocate(128, 72);
    test::fill(source, 10, 20, 30);
    {
        const test::AlignedAllocationsFail outOfMemory;
        try {
            scaler.resize(source);
            ADD_FAILURE() << "a buffer was handed out without memory";
        } catch (const CodecError& e) {
            EXPECT_EQ(e, CodecError::withStatus(AVERROR(ENOMEM)));
        }
    }
    // The failed attempt holds no place in the pool.
    std::vector<PixelBuffer> held;
    for (std::size_t i = 0; i < VideoPixelScaler::poolCapacity; ++i) {
        ASSERT_NO_THROW(held.push_back(scaler.resize(source))) << i;
    }
}

TEST(VideoPixelScaler, ScalesAndConvertsTheWholePictureInOnePass) {
    VideoPixelScaler scaler(1920, 1080);
    const PixelBuffer source = PixelBuffer::allocate(3840, 2160);
    // Left half red, right half blue.
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            std::uint8_t* p = source.row(y) + x * 4;
            const bool left = x < source.width() / 2;
            p[0] = left ? 0 : 255;
            p[1] = 0;
            p[2] = left ? 255 : 0;
            p[3] = 255;
        }
    }
    const PixelBuffer scaled = scaler.resize(source);
    EXPECT_FALSE(scaled.isSameBuffer(source));
    ASSERT_EQ(scaled.format(), PixelFormat::yuv420);
    ASSERT_EQ(scaled.width(), 1920);
    ASSERT_EQ(scaled.height(), 1080);
    // The reference values of pure red and pure blue, BT.709 limited range.
    const PixelBuffer red = PixelBuffer::allocate(2, 2);
    test::fill(red, 255, 0, 0);
    const PixelBuffer blue = PixelBuffer::allocate(2, 2);
    test::fill(blue, 0, 0, 255);
    const test::Yuv r = test::referenceYuv(red), b = test::referenceYuv(blue);
    for (const int y : {0, 540, 1078}) {
        for (const auto& [x, expected] :
             {std::pair{0, &r}, std::pair{900, &r}, std::pair{1000, &b}, std::pair{1918, &b}}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_NEAR(scaled.row(y, 0)[x], expected->y[0], 1);
            EXPECT_NEAR(scaled.row(y / 2, 1)[x / 2], expected->u[0], 1);
            EXPECT_NEAR(scaled.row(y / 2, 2)[x / 2], expected->v[0], 1);
        }
    }
}

// The balanced stream is scaled from the sharp stream's 4:2:0 picture: its
// colours pass through unconverted, and it looks like the picture scaled
// straight from the capture.
TEST(VideoPixelScaler, ScalesA420PictureWithoutConvertingItsColours) {
    const PixelBuffer capture = PixelBuffer::allocate(640, 360);
    test::paint(capture, test::Pattern::movingBoxes, 3);
    VideoPixelScaler sharp(320, 180);
    const PixelBuffer sharpPicture = sharp.resize(capture);
    // One colour, given as 4:2:0 values: converting them as if they were RGB
    // or full range would move them.
    constexpr std::array<std::uint8_t, 3> colour{63, 102, 240};
    const PixelBuffer solid = PixelBuffer::allocate(321, 181, PixelFormat::yuv420);
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < (p == 0 ? 181 : 91); ++y) {
            std::fill_n(solid.row(y, p), p == 0 ? 321 : 161, colour[p]);
        }
    }
    // The lowest and the highest value of a plane, each against the colour's.
    const auto spread = [&](const std::vector<std::uint8_t>& plane, int p) {
        const auto [low, high] = std::minmax_element(plane.begin(), plane.end());
        return std::array<int, 2>{*low - colour[p], *high - colour[p]};
    };

    struct Case {
        int width, height;
    };
    const Case targets[] = {{.width = 160, .height = 90}, {.width = 83, .height = 47}};
    for (const Case& c : targets) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        VideoPixelScaler scaler(c.width, c.height);
        const test::Yuv solidScaled = test::planesOf(scaler.resize(solid));
        EXPECT_EQ(spread(solidScaled.y, 0), (std::array<int, 2>{0, 0}));
        EXPECT_EQ(spread(solidScaled.u, 1), (std::array<int, 2>{0, 0}));
        EXPECT_EQ(spread(solidScaled.v, 2), (std::array<int, 2>{0, 0}));

        const PixelBuffer derived = scaler.resize(sharpPicture);
        const PixelBuffer direct = scaler.resize(capture);
        ASSERT_EQ(derived.format(), PixelFormat::yuv420);
        EXPECT_EQ(derived.width(), c.width);
        EXPECT_EQ(derived.height(), c.height);
        EXPECT_TRUE(derived.hasEvenEdges());
        EXPECT_GE(test::psnr(test::planesOf(derived), test::planesOf(direct)), 40.0);
    }
}

// A scaled picture is brought up to date from the one its buffer last held,
// where the source says what changed since then; whatever the buffer held,
// and whatever the source, it comes out exactly as a whole scaling makes it.
// Random damage, sometimes all of it, pictures held a while so that the
// buffers come back more or less stale, now and then a capture given as it
// is, at an even halving and a third (where a box around what changed is
// scaled alone: enough pictures for some of those boxes to start or end
// where a band cut anywhere would show) and at odd sizes.
TEST(VideoPixelScaler, ScalesWhatChangedAsAWholeScalingWould) {
    struct Case {
        int width, height, scaledWidth, scaledHeight;
    };
    const Case cases[] = {{.width = 640, .height = 360, .scaledWidth = 320, .scaledHeight = 180},
                          {.width = 1536, .height = 540, .scaledWidth = 512, .scaledHeight = 180},
                          {.width = 161, .height = 97, .scaledWidth = 71, .scaledHeight = 43}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::mt19937 random(11);
        DamagedPictureConverter converter(c.width, c.height);
        VideoPixelScaler scaler(c.scaledWidth, c.scaledHeight);
        const PixelBuffer capture = PixelBuffer::allocate(c.width, c.height);
        test::paint(capture, test::Pattern::stripes, 0);
        std::deque<PixelBuffer> held;
        for (int i = 0; i < 150; ++i) {
            SCOPED_TRACE(i);
            if (i % 13 == 5) {
                test::paint(capture, test::Pattern::movingBoxes, i);
                converter.damageAll();
            } else {
                for (int n = static_cast<int>(random() % 3); n > 0; --n) {
                    const PixelRect rect{
                        static_cast<int>(random() % c.width), static_cast<int>(random() % c.height),
                        1 + static_cast<int>(random() % 60), 1 + static_cast<int>(random() % 40)};
                    const PixelRect inside = rect.clipped({0, 0, c.width, c.height});
                    test::fill(PixelBuffer::wrap(capture.row(inside.y) + 4 * inside.x, inside.width,
                                                 inside.height, capture.stride(), {}),
                               static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random()));
                    converter.addDamage(inside);
                }
            }
            const PixelBuffer source = i % 11 == 7 ? capture : converter.convert(capture);
            const PixelBuffer scaled = scaler.resize(source);
            const test::Yuv expected =
                test::planesOf(VideoPixelScaler(c.scaledWidth, c.scaledHeight).resize(source));
            const test::Yuv got = test::planesOf(scaled);
            EXPECT_EQ(got.y, expected.y);
            EXPECT_EQ(got.u, expected.u);
            EXPECT_EQ(got.v, expected.v);
            held.push_back(scaled);
            while (held.size() > random() % VideoPixelScaler::poolCapacity) {
                held.pop_front();
            }
        }
    }
}

TEST(VideoPixelScaler, SeventhBufferInUseIsRefused) {
    VideoPixelScaler scaler(64, 36);
    const PixelBuffer source = PixelBuffer::allocate(128, 72);
    test::fill(source, 10, 20, 30);
    std::vector<PixelBuffer> held;
    for (std::size_t i = 0; i < VideoPixelScaler::poolCapacity; ++i) {
        held.push_back(scaler.resize(source));
    }
    try {
        scaler.resize(source);
        ADD_FAILURE() << "a seventh buffer was handed out";
    } catch (const CodecError& e) {
        EXPECT_EQ(e.kind(), CodecError::Kind::status);
        EXPECT_NE(e.status(), 0);
    }
    held.pop_back();
    EXPECT_NO_THROW(scaler.resize(source));
}

} // namespace
} // namespace halvorine
