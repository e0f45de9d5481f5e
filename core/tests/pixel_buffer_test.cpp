#include "halvorine/core/codec_error.hpp"
#include "halvorine/core/pixel_buffer.hpp"
#include "halvorine/core/video_pixel_scaler.hpp"
#include "video_test_support.hpp"

#include <gtest/gtest.h>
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

TEST(VideoPixelScaler, CreationLimits) {
    struct Case {
        int width, height;
        bool accepted;
    };
    for (const Case c : {Case{0, 1080, false}, Case{1920, 4097, false}, Case{-1, 10, false}, Case{1, 1, true},
                         Case{4096, 4096, true}}) {
        if (c.accepted) {
            EXPECT_NO_THROW(VideoPixelScaler(c.width, c.height)) << c.width << "x" << c.height;
        } else {
            EXPECT_THROW(VideoPixelScaler(c.width, c.height), CodecError) << c.width << "x" << c.height;
        }
    }
}

TEST(VideoPixelScaler, BufferAtTheTargetSizePassesUntouched) {
    VideoPixelScaler scaler(320, 200);
    const PixelBuffer buffer = PixelBuffer::allocate(320, 200);
    test::fill(buffer, 1, 2, 3);
    EXPECT_TRUE(scaler.resize(buffer).isSameBuffer(buffer));
    EXPECT_EQ(buffer.row(0)[0], 3);
    EXPECT_THROW(scaler.resize(PixelBuffer()), CodecError);
}

TEST(VideoPixelScaler, ScalesTheWholePictureIntoAPooledBuffer) {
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
    ASSERT_EQ(scaled.width(), 1920);
    ASSERT_EQ(scaled.height(), 1080);
    for (const int y : {0, 540, 1079}) {
        const std::uint8_t* row = scaled.row(y);
        for (const int x : {0, 900}) {
            EXPECT_EQ(row[x * 4 + 2], 255) << x << "," << y << " should be red";
            EXPECT_EQ(row[x * 4 + 0], 0);
        }
        for (const int x : {1000, 1919}) {
            EXPECT_EQ(row[x * 4 + 0], 255) << x << "," << y << " should be blue";
            EXPECT_EQ(row[x * 4 + 2], 0);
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
