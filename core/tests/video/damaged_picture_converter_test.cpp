#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/damaged_picture_converter.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/picture_changes.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "video/failing_allocation.hpp"
#include "video/video_test_support.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using test::Pattern;

int even(int side) {
    return side + side % 2;
}

// The first place where two 4:2:0 pictures differ, over the planes as the
// encoder reads them (an odd side's repeated column and row included);
// empty when they are equal.
std::string firstDifference(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return "different sizes";
    }
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? even(a.height()) : (a.height() + 1) / 2;
        const int columns = p == 0 ? even(a.width()) : (a.width() + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                if (a.row(y, p)[x] != b.row(y, p)[x]) {
                    std::ostringstream out;
                    out << "plane " << p << " at " << x << "," << y << ": " << int(a.row(y, p)[x]) << " vs "
                        << int(b.row(y, p)[x]);
                    return out.str();
                }
            }
        }
    }
    return {};
}

// The picture a converter with no history makes of `source`.
PixelBuffer wholeConversion(const PixelBuffer& source) {
    return DamagedPictureConverter(source.width(), source.height()).convert(source);
}

void paintNoise(const PixelBuffer& picture, const PixelRect& rect, std::mt19937& random) {
    const PixelRect inside = rect.clipped({0, 0, picture.width(), picture.height()});
    for (int y = inside.y; y < inside.maxY(); ++y) {
        std::uint8_t* row = picture.row(y);
        for (int x = inside.x; x < inside.maxX(); ++x) {
            const std::uint32_t v = random();
            std::memcpy(row + 4 * static_cast<std::size_t>(x), &v, 4);
        }
    }
}

// The bounding box of the pixels that differ, as a capture reports damage.
PixelRect changedArea(const PixelBuffer& before, const PixelBuffer& after) {
    int left = after.width(), top = after.height(), right = 0, bottom = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (std::memcmp(before.row(y) + 4 * x, after.row(y) + 4 * x, 4) != 0) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    return {left, top, right - left, bottom - top};
}

std::optional<CodecError> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CodecError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(DamagedPictureConverter, CreationLimits) {
    struct Case {
        int width, height;
        bool accepted;
    };
    const Case cases[] = {
        {.width = 0, .height = 1080, .accepted = false},   {.width = 1920, .height = 4097, .accepted = false},
        {.width = -2, .height = 10, .accepted = false},    {.width = 1, .height = 1, .accepted = true},
        {.width = 4096, .height = 4096, .accepted = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const auto refused = failureOf([&] { DamagedPictureConverter converter(c.width, c.height); });
        EXPECT_EQ(refused, c.accepted ? std::nullopt : std::optional(CodecError::invalidFrame()));
    }
}

TEST(DamagedPictureConverter, RefusesSourcesItCannotConvert) {
    struct Case {
        const char* name;
        PixelBuffer source;
    };
    const Case cases[] = {
        {.name = "none", .source = PixelBuffer()},
        {.name = "narrower", .source = PixelBuffer::allocate(63, 36)},
        {.name = "taller", .source = PixelBuffer::allocate(64, 37)},
        {.name = "4:2:0", .source = PixelBuffer::allocate(64, 36, PixelFormat::yuv420)},
    };
    DamagedPictureConverter converter(64, 36);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { converter.convert(c.source); }), CodecError::invalidFrame());
    }
    // Refusals hold no ring picture.
    std::vector<PixelBuffer> held;
    for (std::size_t i = 0; i < DamagedPictureConverter::ringSize; ++i) {
        ASSERT_NO_THROW(held.push_back(converter.convert(PixelBuffer::allocate(64, 36))));
    }
}

// The textbook BT.709 limited-range values, chroma the average of each 2x2
// block, within rounding.
TEST(DamagedPictureConverter, ConvertsLikeTheReference) {
    struct Case {
        int width, height;
        Pattern pattern;
    };
    const Case cases[] = {
        {.width = 64, .height = 36, .pattern = Pattern::stripes},
        {.width = 61, .height = 35, .pattern = Pattern::detailedScroll},
        {.width = 1, .height = 1, .pattern = Pattern::solidColours},
        {.width = 333, .height = 2, .pattern = Pattern::detailedScroll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const PixelBuffer source = PixelBuffer::allocate(c.width, c.height);
        test::paint(source, c.pattern, 1);
        DamagedPictureConverter converter(c.width, c.height);
        const PixelBuffer picture = converter.convert(source);
        ASSERT_EQ(picture.format(), PixelFormat::yuv420);
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
        EXPECT_TRUE(picture.hasEvenEdges());
        const test::Yuv ours = test::planesOf(picture);
        const test::Yuv reference = test::referenceYuv(source);
        const auto largestGap = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
            int gap = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                gap = std::max(gap, std::abs(int(a[i]) - int(b[i])));
            }
            return gap;
        };
        EXPECT_LE(largestGap(ours.y, reference.y), 1);
        EXPECT_LE(largestGap(ours.u, reference.u), 1);
        EXPECT_LE(largestGap(ours.v, reference.v), 1);
    }
}

// A desktop in miniature: each frame changes a few rectangles (some tiny,
// some reaching over the edges, now and then a flood of them), reports them,
// and converts, while pictures are held for a while as the encoders hold
// them, so every ring picture catches up over damage of its own. Every
// picture equals a whole conversion of its source, exactly.
TEST(DamagedPictureConverter, DamagedPicturesEqualWholeConversions) {
    struct Case {
        int width, height;
    };
    // Tiny pictures and odd sides; a large one, where scattered changes lie
    // too far apart to merge and a flood of them meets the cap on rectangles.
    const Case sizes[] = {{.width = 1, .height = 1},    {.width = 2, .height = 2},
                          {.width = 3, .height = 5},    {.width = 17, .height = 9},
                          {.width = 40, .height = 1},   {.width = 64, .height = 48},
                          {.width = 101, .height = 67}, {.width = 701, .height = 433}};
    std::mt19937 random(20240611);
    for (const Case& c : sizes) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const PixelBuffer source = PixelBuffer::allocate(c.width, c.height);
        paintNoise(source, {0, 0, c.width, c.height}, random);
        DamagedPictureConverter converter(c.width, c.height);
        std::vector<PixelBuffer> held;
        const auto anywhere = [&](int maxSide) {
            std::uniform_int_distribution<int> side(1, maxSide);
            const int w = side(random);
            const int h = side(random);
            return PixelRect{std::uniform_int_distribution<int>(-w + 1, c.width - 1)(random),
                             std::uniform_int_distribution<int>(-h + 1, c.height - 1)(random), w, h};
        };
        for (int frame = 0; frame < 80; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            const int kind = frame % 10;
            const int changes = kind == 7 ? 100 : static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) {
                const PixelRect rect = anywhere(kind == 7 ? 3 : std::max(c.width, c.height));
                paintNoise(source, rect, random);
                converter.addDamage(rect);
            }
            if (kind == 9) {
                // Reported but unchanged, which costs only time.
                converter.addDamage(anywhere(8));
            }
            if (frame == 40) {
                paintNoise(source, {0, 0, c.width, c.height}, random);
                converter.damageAll();
            }
            PixelBuffer picture;
            ASSERT_NO_THROW(picture = converter.convert(source));
            ASSERT_EQ(firstDifference(picture, wholeConversion(source)), "");
            held.push_back(picture);
            // Up to three pictures out, let go of in any order.
            while (held.size() > 3 || (!held.empty() && random() % 3 == 0)) {
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(random() % held.size()));
            }
        }
    }
}

// What was not reported is not converted: the ring picture keeps what it
// had there, also between two reports far apart, which are not merged
// into one rectangle over the whole picture.
TEST(DamagedPictureConverter, ConvertsOnlyWhatWasDamaged) {
    const PixelBuffer source = PixelBuffer::allocate(640, 360);
    test::fill(source, 40, 44, 60);
    DamagedPictureConverter converter(640, 360);
    const PixelBuffer before = wholeConversion(source);
    converter.convert(source);

    const PixelRect corners[] = {{3, 5, 20, 11}, {611, 330, 29, 30}};
    const PixelRect unreported{300, 170, 40, 20};
    for (const PixelRect& r : {corners[0], corners[1], unreported}) {
        for (int y = r.y; y < r.maxY(); ++y) {
            for (int x = r.x; x < r.maxX(); ++x) {
                std::memcpy(source.row(y) + 4 * x, "\xF0\x10\x20\xFF", 4);
            }
        }
    }
    for (const PixelRect& r : corners) {
        converter.addDamage(r);
    }
    const PixelBuffer picture = converter.convert(source);
    const PixelBuffer after = wholeConversion(source);
    const auto lumaAt = [](const PixelBuffer& p, int x, int y) { return int(p.row(y)[x]); };
    for (const PixelRect& r : corners) {
        EXPECT_EQ(lumaAt(picture, r.x, r.y), lumaAt(after, r.x, r.y));
        EXPECT_EQ(lumaAt(picture, r.maxX() - 1, r.maxY() - 1), lumaAt(after, r.maxX() - 1, r.maxY() - 1));
        EXPECT_NE(lumaAt(after, r.x, r.y), lumaAt(before, r.x, r.y));
    }
    EXPECT_EQ(lumaAt(picture, 320, 180), lumaAt(before, 320, 180)) << "unreported change converted";

    converter.damageAll();
    EXPECT_EQ(firstDifference(converter.convert(source), after), "");
}

// Changes scattered so far apart that none merge are more than the region
// keeps apart; those past its cap join their nearest neighbour rather than a
// box around everything, and the picture still comes out exact.
TEST(DamagedPictureConverter, ScatteredChangesPastTheCapJoinTheirNeighbours) {
    constexpr int side = 3220;
    constexpr int step = 46; // 40x40 changes this far apart cost less one by one than together
    const PixelBuffer source = PixelBuffer::allocate(side, side);
    test::fill(source, 30, 30, 30);
    DamagedPictureConverter converter(side, side);
    converter.convert(source);
    std::mt19937 random(7);
    for (int i = 0; i * step + 40 <= side; ++i) {
        const PixelRect change{i * step, i * step, 40, 40};
        paintNoise(source, change, random);
        converter.addDamage(change);
    }
    // Far from the diagonal, inside only a box around most of it.
    const PixelRect unreported{side / 2, 10, 2, 2};
    paintNoise(source, unreported, random);
    const PixelBuffer picture = converter.convert(source);
    // The picture shows every reported change, and the old colour where the
    // change went unreported.
    for (int y = unreported.y; y < unreported.maxY(); ++y) {
        for (int x = unreported.x; x < unreported.maxX(); ++x) {
            std::memcpy(source.row(y) + 4 * x, "\x1e\x1e\x1e\xff", 4);
        }
    }
    EXPECT_EQ(firstDifference(picture, wholeConversion(source)), "");
}

// A ring picture that was held while others were written catches up on all
// the damage reported meanwhile, not only on the last.
TEST(DamagedPictureConverter, HeldPictureCatchesUpOnEverythingReportedMeanwhile) {
    const PixelBuffer source = PixelBuffer::allocate(96, 64);
    test::fill(source, 200, 200, 200);
    const auto change = [&](const PixelRect& r) {
        for (int y = r.y; y < r.maxY(); ++y) {
            std::fill_n(source.row(y) + 4 * r.x, 4 * r.width, std::uint8_t{17});
        }
    };
    DamagedPictureConverter converter(96, 64);
    std::optional<PixelBuffer> first = converter.convert(source);
    const std::uint8_t* firstPixels = first->data();
    converter.convert(source); // a second ring picture, let go of at once

    change({0, 0, 10, 10});
    converter.addDamage({0, 0, 10, 10});
    const PixelBuffer second = converter.convert(source); // the second again: the first is held
    EXPECT_EQ(firstDifference(second, wholeConversion(source)), "");

    first.reset();
    change({50, 30, 7, 9});
    converter.addDamage({50, 30, 7, 9});
    const PixelBuffer caughtUp = converter.convert(source);
    ASSERT_EQ(caughtUp.data(), firstPixels) << "the test needs the first ring picture back";
    EXPECT_EQ(firstDifference(caughtUp, wholeConversion(source)), "");
}

TEST(DamagedPictureConverter, FifthPictureHeldIsRefusedAndKeepsItsDamage) {
    const PixelBuffer source = PixelBuffer::allocate(48, 32);
    test::fill(source, 10, 20, 30);
    std::vector<PixelBuffer> held;
    PixelBuffer survivor;
    {
        DamagedPictureConverter converter(48, 32);
        for (std::size_t i = 0; i < DamagedPictureConverter::ringSize; ++i) {
            held.push_back(converter.convert(source));
        }
        test::fill(source, 250, 20, 30);
        converter.addDamage({0, 0, 48, 32});
        const std::optional<CodecError> refused = failureOf([&] { converter.convert(source); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind(), CodecError::Kind::status);
        EXPECT_NE(refused->status(), 0);

        held.erase(held.begin() + 1);
        survivor = converter.convert(source);
        EXPECT_EQ(firstDifference(survivor, wholeConversion(source)), "");
    }
    // The pictures outlive their converter.
    EXPECT_EQ(firstDifference(survivor, wholeConversion(source)), "");
}

// The capture side handles CodecError from convert and nothing else, so
// memory running out while the ring fills must arrive as one.
TEST(DamagedPictureConverter, RunningOutOfMemoryIsACodecError) {
    DamagedPictureConverter converter(64, 36);
    const PixelBuffer source = PixelBuffer::allocate(64, 36);
    test::fill(source, 10, 20, 30);
    {
        const test::AlignedAllocationsFail outOfMemory;
        EXPECT_EQ(failureOf([&] { converter.convert(source); }), CodecError::withStatus(AVERROR(ENOMEM)));
    }
    EXPECT_EQ(firstDifference(converter.convert(source), wholeConversion(source)), "");
}

// The capture path as the capture side runs it: the sharp picture converted
// where damaged and encoded as it is, the balanced one scaled from it; both
// streams decode close to the captured pictures, and no picture is refused
// for want of a free one.
TEST(DamagedPictureConverter, FeedsBothStreams) {
    constexpr int width = 321, height = 181;
    constexpr int balancedWidth = 160, balancedHeight = 90;
    DamagedPictureConverter converter(width, height);
    VideoPixelScaler scaler(balancedWidth, balancedHeight);
    H264Encoder sharp(width, height, 6'000'000, true);
    H264Encoder balanced(balancedWidth, balancedHeight, 3'000'000, false);
    test::EncoderLog sharpLog;
    test::EncoderLog balancedLog;
    test::connect(sharp, sharpLog);
    test::connect(balanced, balancedLog);
    std::vector<PixelBuffer> sources;
    std::vector<test::Yuv> balancedPictures; // copies: the scaler's pool is small
    constexpr int count = 12;
    for (int i = 0; i < count; ++i) {
        const PixelBuffer capture = PixelBuffer::allocate(width, height);
        test::paint(capture, Pattern::movingBoxes, i);
        if (!sources.empty()) {
            converter.addDamage(changedArea(sources.back(), capture));
        }
        const PixelBuffer picture = converter.convert(capture);
        const PixelBuffer small = scaler.resize(picture);
        const auto at = std::chrono::microseconds(i * 33'333);
        sharp.encode(picture, at, false);
        balanced.encode(small, at, false);
        sources.push_back(capture);
        balancedPictures.push_back(test::planesOf(small));
        ASSERT_TRUE(sharpLog.waitFor(static_cast<std::size_t>(i) + 1));
        ASSERT_TRUE(balancedLog.waitFor(static_cast<std::size_t>(i) + 1));
    }
    sharp.stop();
    balanced.stop();
    const std::vector<VideoFrame> sharpFrames = sharpLog.frames();
    const std::vector<VideoFrame> balancedFrames = balancedLog.frames();
    ASSERT_EQ(sharpFrames.size(), std::size_t{count});
    ASSERT_EQ(balancedFrames.size(), std::size_t{count});
    test::SampleDecoder sharpDecoder;
    test::SampleDecoder balancedDecoder;
    for (std::size_t i = 0; i < std::size_t{count}; ++i) {
        const std::optional<test::Yuv> sharpPicture = sharpDecoder.decode(sharpFrames[i]);
        const std::optional<test::Yuv> balancedPicture = balancedDecoder.decode(balancedFrames[i]);
        ASSERT_TRUE(sharpPicture && balancedPicture);
        EXPECT_GE(test::psnr(*sharpPicture, test::referenceYuv(sources[i])), 35.0) << "frame " << i;
        EXPECT_GE(test::psnr(*balancedPicture, balancedPictures[i]), 35.0) << "frame " << i;
    }
}

// Where two pictures of one size differ, as luma positions (a chroma
// sample stands for its 2x2 block), outside every rectangle of `allowed`.
std::string differenceOutside(const test::Yuv& a, const test::Yuv& b, const std::vector<PixelRect>& allowed) {
    const auto inside = [&](int x, int y, int w, int h) {
        const PixelRect block{x, y, w, h};
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](const PixelRect& rect) { return !block.clipped(rect).empty(); });
    };
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * a.width + x);
            if (a.y[at] != b.y[at] && !inside(x, y, 1, 1)) {
                return "luma at " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    for (int y = 0; y < a.chromaHeight(); ++y) {
        for (int x = 0; x < a.chromaWidth(); ++x) {
            const std::size_t at = static_cast<std::size_t>(y * a.chromaWidth() + x);
            if ((a.u[at] != b.u[at] || a.v[at] != b.v[at]) && !inside(2 * x, 2 * y, 2, 2)) {
                return "chroma at " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return {};
}

// An encoder skips what a picture says is as it was in an earlier one, so a
// change left out would freeze on the phone. Every pixel in which a
// converted picture differs from one of the few before it lies inside what
// it says changed since that one, and so does every pixel of the balanced
// picture scaled from it; further back it says nothing. Random damage,
// sometimes the whole picture, at an odd size.
TEST(DamagedPictureConverter, PicturesSayWhereTheyDifferFromTheOnesBefore) {
    constexpr int width = 161, height = 97, count = 14;
    std::mt19937 random(7);
    DamagedPictureConverter converter(width, height);
    VideoPixelScaler scaler(71, 43);
    const PixelBuffer source = PixelBuffer::allocate(width, height);
    test::paint(source, Pattern::stripes, 0);
    struct Made {
        test::Yuv picture;
        test::Yuv scaled;
        std::shared_ptr<const PictureChanges> changes;
        std::shared_ptr<const PictureChanges> scaledChanges;
    };
    std::vector<Made> made;
    for (int i = 0; i < count; ++i) {
        if (i == 6) {
            paintNoise(source, {0, 0, width, height}, random);
            converter.damageAll();
        } else {
            for (int n = static_cast<int>(random() % 3); n > 0; --n) {
                const PixelRect rect{static_cast<int>(random() % width), static_cast<int>(random() % height),
                                     1 + static_cast<int>(random() % 40),
                                     1 + static_cast<int>(random() % 30)};
                paintNoise(source, rect, random);
                converter.addDamage(rect);
            }
        }
        const PixelBuffer picture = converter.convert(source);
        const PixelBuffer scaled = scaler.resize(picture);
        ASSERT_TRUE(picture.changes());
        ASSERT_TRUE(scaled.changes());
        made.push_back(
            {test::planesOf(picture), test::planesOf(scaled), picture.changes(), scaled.changes()});
    }
    for (std::size_t later = 0; later < made.size(); ++later) {
        for (std::size_t earlier = 0; earlier <= later; ++earlier) {
            SCOPED_TRACE(std::to_string(earlier) + " to " + std::to_string(later));
            const Made& a = made[earlier];
            const Made& b = made[later];
            const std::vector<PixelRect>* changed = b.changes->since(*a.changes);
            const std::vector<PixelRect>* scaledChanged = b.scaledChanges->since(*a.scaledChanges);
            if (later - earlier > PictureChanges::depth) {
                EXPECT_EQ(changed, nullptr);
                EXPECT_EQ(scaledChanged, nullptr);
                continue;
            }
            ASSERT_NE(changed, nullptr);
            ASSERT_NE(scaledChanged, nullptr);
            EXPECT_EQ(differenceOutside(a.picture, b.picture, *changed), "");
            EXPECT_EQ(differenceOutside(a.scaled, b.scaled, *scaledChanged), "");
        }
        // Nothing is known of a picture of another stream.
        EXPECT_EQ(
            made[later].changes->since(*DamagedPictureConverter(width, height).convert(source).changes()),
            nullptr);
    }
}

} // namespace
} // namespace halvorine
