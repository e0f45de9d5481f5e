#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
}

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/picture_changes.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "video/video_test_support.hpp"

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using test::connect;
using test::EncoderLog;
using test::EncodeRun;
using test::encodeSequence;
using test::Pattern;

constexpr std::chrono::microseconds frameInterval(33'333);

std::vector<int> nalTypes(const VideoFrame& frame) {
    std::vector<int> types;
    const auto units = test::splitAvcc(frame.avcc);
    EXPECT_TRUE(units) << "avcc lengths do not add up to its size";
    for (const ByteView nal : units.value_or(std::vector<ByteView>{})) {
        types.push_back(nal[0] & 0x1f);
    }
    return types;
}

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(H264Encoder, CreationLimits) {
    struct Case {
        int width, height, bitrate;
        bool accepted;
    };
    const Case cases[] = {
        {.width = 640, .height = 360, .bitrate = 999'999, .accepted = false},
        {.width = 640, .height = 360, .bitrate = 40'000'001, .accepted = false},
        {.width = 640, .height = 360, .bitrate = 1'000'000, .accepted = true},
        {.width = 640, .height = 360, .bitrate = 40'000'000, .accepted = true},
        {.width = 0, .height = 360, .bitrate = 6'000'000, .accepted = false},
        {.width = 640, .height = 4097, .bitrate = 6'000'000, .accepted = false},
        {.width = -2, .height = 360, .bitrate = 6'000'000, .accepted = false},
        {.width = 1, .height = 1, .bitrate = 6'000'000, .accepted = true},
        {.width = 4096, .height = 4096, .bitrate = 6'000'000, .accepted = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bitrate);
        for (const bool high : {false, true}) {
            std::optional<CodecError> refused;
            try {
                H264Encoder encoder(c.width, c.height, c.bitrate, high);
            } catch (const CodecError& e) {
                refused = e;
            }
            EXPECT_EQ(refused, c.accepted ? std::nullopt : std::optional(CodecError::invalidFrame()))
                << (high ? "high" : "main");
        }
    }
}

TEST(H264Encoder, StreamShape) {
    struct Case {
        const char* name;
        bool high;
        int profileIdc;
    };
    const Case cases[] = {
        {.name = "high", .high = true, .profileIdc = 100},
        {.name = "main", .high = false, .profileIdc = 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Encoder encoder(320, 240, 2'000'000, c.high);
        const std::vector<int> forced{10, 100};
        const EncodeRun run = encodeSequence(encoder, Pattern::movingBoxes, 160, forced, false);
        ASSERT_EQ(run.frames.size(), 160u);
        int lastKeyframe = -1;
        for (int i = 0; i < 160; ++i) {
            const VideoFrame& frame = run.frames[static_cast<std::size_t>(i)];
            EXPECT_EQ(frame.width, 320);
            EXPECT_EQ(frame.height, 240);
            ASSERT_EQ(frame.parameterSets.size(), 2u);
            const SharedBytes& sps = frame.parameterSets[0];
            const SharedBytes& pps = frame.parameterSets[1];
            ASSERT_GE(sps.size(), 4u);
            ASSERT_GE(pps.size(), 2u);
            EXPECT_EQ(sps[0] & 0x1f, 7) << "SPS first, as a bare NAL unit";
            EXPECT_EQ(pps[0] & 0x1f, 8) << "PPS second, as a bare NAL unit";
            EXPECT_EQ(sps[1], c.profileIdc);
            const std::vector<int> types = nalTypes(frame);
            EXPECT_FALSE(contains(types, 7) || contains(types, 8)) << "in-band parameter sets in frame " << i;
            EXPECT_EQ(frame.isKeyframe, contains(types, 5))
                << "keyframe flag and IDR slice disagree in " << i;
            const bool mustBeKey = i == 0 || std::find(forced.begin(), forced.end(), i) != forced.end();
            if (mustBeKey) {
                EXPECT_TRUE(frame.isKeyframe) << "frame " << i;
            }
            if (frame.isKeyframe) {
                lastKeyframe = i;
            }
            EXPECT_LT(i - lastKeyframe, 60) << "keyframes more than 60 frames apart at " << i;
            // Laid out in its packed form already: packing for a session
            // hands out the frame's own buffer.
            EXPECT_EQ(VideoBinary::encode(frame).buffer(), frame.avcc.buffer()) << "frame " << i;
        }
    }
}

// A keyframe costs several times a normal frame and, at a constant rate, a
// burst of delay; the capture side forces one when a phone needs it. So
// keyframes come only then and a full interval after the last one, however
// much the picture changes: moving boxes, and the whole picture turning
// another colour every ten frames.
TEST(H264Encoder, KeyframesOnlyWhenForcedOrAtTheInterval) {
    struct Case {
        const char* name;
        Pattern pattern;
        bool high;
    };
    const Case cases[] = {
        {.name = "moving boxes, high", .pattern = Pattern::movingBoxes, .high = true},
        {.name = "moving boxes, main", .pattern = Pattern::movingBoxes, .high = false},
        {.name = "colour changes, high", .pattern = Pattern::solidColours, .high = true},
        {.name = "colour changes, main", .pattern = Pattern::solidColours, .high = false},
    };
    const std::vector<int> forced{10, 100};
    constexpr int count = 175;
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) {
        const bool isForced = std::find(forced.begin(), forced.end(), i) != forced.end();
        if (i == 0 || isForced || i - expected.back() == H264Encoder::maxKeyframeInterval) {
            expected.push_back(i);
        }
    }
    ASSERT_EQ(expected, (std::vector<int>{0, 10, 70, 100, 160}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Encoder encoder(320, 240, 2'000'000, c.high);
        const EncodeRun run = encodeSequence(encoder, c.pattern, count, forced, false);
        std::vector<int> keyframes;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            if (run.frames[i].isKeyframe) {
                keyframes.push_back(static_cast<int>(i));
            }
        }
        EXPECT_EQ(keyframes, expected);
    }
}

// Every picture decodes, in order, close to its source, with the colours
// the stream says it has.
TEST(H264Encoder, DecodesCloseToTheSource) {
    for (const Pattern pattern : {Pattern::movingBoxes, Pattern::stripes, Pattern::solidColours}) {
        for (const bool high : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(pattern)) + (high ? " high" : " main"));
            H264Encoder encoder(320, 192, 3'000'000, high);
            const EncodeRun run = encodeSequence(encoder, pattern, 30, {15});
            ASSERT_EQ(run.frames.size(), run.sources.size());
            test::SampleDecoder decoder;
            for (std::size_t i = 0; i < run.frames.size(); ++i) {
                const std::optional<test::Yuv> picture = decoder.decode(run.frames[i]);
                ASSERT_TRUE(picture) << "no picture for access unit " << i;
                EXPECT_EQ(picture->width, 320);
                EXPECT_EQ(picture->height, 192);
                EXPECT_EQ(picture->colorSpace, AVCOL_SPC_BT709);
                EXPECT_EQ(picture->colorRange, AVCOL_RANGE_MPEG);
                EXPECT_GE(test::psnr(*picture, test::referenceYuv(run.sources[i])), 35.0) << "frame " << i;
            }
        }
    }
}

// The scaler's 4:2:0 pictures go in without another conversion and come out
// as the scaler made them, odd sides included; so do planes that belong to
// someone else and have no room for an odd side's extra column or row.
TEST(H264Encoder, EncodesScaledPictures) {
    struct Case {
        int width, height;
        bool foreign;
    };
    const Case cases[] = {{.width = 320, .height = 180, .foreign = false},
                          {.width = 161, .height = 91, .foreign = false},
                          {.width = 320, .height = 180, .foreign = true},
                          {.width = 161, .height = 91, .foreign = true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.foreign ? " foreign" : ""));
        VideoPixelScaler scaler(c.width, c.height);
        H264Encoder encoder(c.width, c.height, 3'000'000, false);
        EncoderLog log;
        connect(encoder, log);
        std::vector<PixelBuffer> scaled;
        const PixelBuffer capture = PixelBuffer::allocate(640, 360);
        for (int i = 0; i < 4; ++i) {
            test::paint(capture, Pattern::movingBoxes, i);
            PixelBuffer picture = scaler.resize(capture);
            if (c.foreign) {
                picture = PixelBuffer::wrapPlanes({picture.data(0), picture.data(1), picture.data(2)},
                                                  {picture.stride(0), picture.stride(1), picture.stride(2)},
                                                  c.width, c.height, [picture] {});
            }
            scaled.push_back(picture);
            encoder.encode(scaled.back(), i * frameInterval, false);
            ASSERT_TRUE(log.waitFor(static_cast<std::size_t>(i) + 1));
        }
        encoder.stop();
        const std::vector<VideoFrame> frames = log.frames();
        ASSERT_EQ(frames.size(), 4u);
        test::SampleDecoder decoder;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::optional<test::Yuv> picture = decoder.decode(frames[i]);
            ASSERT_TRUE(picture);
            EXPECT_GE(test::psnr(*picture, test::planesOf(scaled[i])), 35.0) << "frame " << i;
        }
    }
}

// The encoder reads a 4:2:0 picture where it lies, so its owner (the
// scaler's pool, the converter's ring) waits for it. It must have it back by
// the time the frame is reported, whichever way the picture went in; the
// owner lets go of its own copy at once.
TEST(H264Encoder, GivesEachPictureBackBeforeItsFrame) {
    struct Case {
        const char* name;
        int width, height;
        PixelFormat format;
        bool edgesRepeated;
    };
    const Case cases[] = {
        {.name = "4:2:0, even",
         .width = 160,
         .height = 96,
         .format = PixelFormat::yuv420,
         .edgesRepeated = false},
        {.name = "4:2:0, odd, edges repeated",
         .width = 161,
         .height = 97,
         .format = PixelFormat::yuv420,
         .edgesRepeated = true},
        {.name = "4:2:0, odd, copied",
         .width = 161,
         .height = 97,
         .format = PixelFormat::yuv420,
         .edgesRepeated = false},
        {.name = "BGRA", .width = 161, .height = 97, .format = PixelFormat::bgra, .edgesRepeated = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int count = 6;
        H264Encoder encoder(c.width, c.height, 2'000'000, false);
        PixelBufferPool pool(c.width, c.height, 1, c.format);
        std::atomic<int> framesWithPictureOut{0};
        // Each report waits until the test has let go of its own copy.
        std::array<test::Gate, count> letGo;
        EncoderLog log;
        encoder.onFrame = [&](VideoFrame frame) {
            letGo[log.frames().size()].wait();
            framesWithPictureOut += pool.inUse() > 0 ? 1 : 0;
            log.frame(std::move(frame));
        };
        encoder.onDrop = [&] { log.drop(); };
        encoder.onError = [&](const CodecError& error) { log.error(error); };
        for (int i = 0; i < count; ++i) {
            {
                const std::optional<PixelBuffer> picture = pool.take();
                ASSERT_TRUE(picture) << "picture " << i << " is still out";
                if (c.format == PixelFormat::yuv420) {
                    for (int p = 0; p < 3; ++p) {
                        const int rows = p == 0 ? c.height : (c.height + 1) / 2;
                        const int columns = p == 0 ? c.width : (c.width + 1) / 2;
                        for (int y = 0; y < rows; ++y) {
                            std::memset(picture->row(y, p), 40 * i + 30 * p,
                                        static_cast<std::size_t>(columns));
                        }
                    }
                } else {
                    test::paint(*picture, Pattern::movingBoxes, i);
                }
                if (c.edgesRepeated) {
                    picture->repeatEdges();
                }
                encoder.encode(*picture, i * frameInterval, i == 3);
            }
            letGo[static_cast<std::size_t>(i)].open();
            ASSERT_TRUE(log.waitFor(static_cast<std::size_t>(i) + 1));
        }
        encoder.stop();
        EXPECT_EQ(log.frames().size(), std::size_t{count});
        EXPECT_EQ(framesWithPictureOut.load(), 0);
    }
}

// Mean luma of a square of a decoded picture.
double meanLuma(const test::Yuv& picture, const PixelRect& square) {
    double sum = 0;
    for (int y = square.y; y < square.maxY(); ++y) {
        for (int x = square.x; x < square.maxX(); ++x) {
            sum += picture.y[static_cast<std::size_t>(y * picture.width + x)];
        }
    }
    return sum / (square.width * square.height);
}

// A picture that says which parts changed since the picture before it has
// the rest skipped: x264 copies those macroblocks from the picture before.
// The second picture below changes two squares but owns up to one, so the
// other decodes as it was, which shows that the claim reached x264. A claim
// the encoder cannot tie to the picture before (another stream, one too far
// back), or a keyframe, leaves nothing out.
TEST(H264Encoder, SkipsWhatThePictureSaysDidNotChange) {
    constexpr int width = 320, height = 192;
    const PixelRect owned{32, 32, 64, 64};
    const PixelRect hidden{192, 96, 64, 64};
    struct Case {
        const char* name;
        bool sameStream;
        int picturesBetween; // made by the stream but not encoded
        bool keyframe;
        bool hiddenStays;
    };
    const Case cases[] = {
        {.name = "the picture before",
         .sameStream = true,
         .picturesBetween = 0,
         .keyframe = false,
         .hiddenStays = true},
        {.name = "three pictures back",
         .sameStream = true,
         .picturesBetween = 2,
         .keyframe = false,
         .hiddenStays = true},
        {.name = "further back than known",
         .sameStream = true,
         .picturesBetween = static_cast<int>(PictureChanges::depth),
         .keyframe = false,
         .hiddenStays = false},
        {.name = "another stream",
         .sameStream = false,
         .picturesBetween = 0,
         .keyframe = false,
         .hiddenStays = false},
        {.name = "a keyframe",
         .sameStream = true,
         .picturesBetween = 0,
         .keyframe = true,
         .hiddenStays = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Encoder encoder(width, height, 4'000'000, true);
        EncoderLog log;
        connect(encoder, log);
        PixelBuffer before = PixelBuffer::allocate(width, height, PixelFormat::yuv420);
        PixelBuffer after = PixelBuffer::allocate(width, height, PixelFormat::yuv420);
        for (const PixelBuffer& picture : {before, after}) {
            for (int p = 0; p < 3; ++p) {
                const int rows = p == 0 ? height : height / 2;
                for (int y = 0; y < rows; ++y) {
                    std::memset(picture.row(y, p), 128, picture.stride(p));
                }
            }
        }
        // One square lighter, one darker: the picture's mean stays, so x264
        // sees no fade to weight its prediction for (which would end the skips).
        for (const auto& [square, luma] : {std::pair{owned, 200}, std::pair{hidden, 56}}) {
            for (int y = square.y; y < square.maxY(); ++y) {
                std::memset(after.row(y) + square.x, luma, static_cast<std::size_t>(square.width));
            }
        }
        PictureChangeLog stream(width, height);
        PictureChangeLog other(width, height);
        encoder.encode(before.withChanges(stream.next()), 0us, false);
        for (int i = 0; i < c.picturesBetween; ++i) {
            stream.next();
        }
        stream.add(owned);
        other.next();
        other.add(owned);
        after = after.withChanges(c.sameStream ? stream.next() : other.next());
        encoder.encode(after, frameInterval, c.keyframe);
        encoder.stop();
        const std::vector<VideoFrame> frames = log.frames();
        ASSERT_EQ(frames.size(), 2u);
        test::SampleDecoder decoder;
        ASSERT_TRUE(decoder.decode(frames[0]));
        const std::optional<test::Yuv> decoded = decoder.decode(frames.back());
        ASSERT_TRUE(decoded);
        EXPECT_NEAR(meanLuma(*decoded, owned), 200, 8);
        EXPECT_NEAR(meanLuma(*decoded, hidden), c.hiddenStays ? 128 : 56, 8);
    }
}

// A box moves over a detailed still picture for `count` pictures, each
// picture saying what changed: how close each picture decodes to its source
// (PSNR), the keyframes among them.
struct BoxOverPage {
    std::vector<double> quality;
    std::vector<bool> keyframes;
};

BoxOverPage encodeBoxOverPage(H264Encoder& encoder, int width, int height, int count) {
    BoxOverPage out;
    const PixelBuffer page = PixelBuffer::allocate(width, height);
    test::paint(page, Pattern::detailedScroll, 0);
    EncoderLog log;
    connect(encoder, log);
    PictureChangeLog changes(width, height);
    std::vector<PixelBuffer> sources;
    std::optional<PixelRect> last;
    for (int i = 0; i < count; ++i) {
        const PixelRect box{(4 * i) % (width - 32), 80, 32, 32};
        const PixelBuffer picture = PixelBuffer::allocate(width, height);
        for (int y = 0; y < height; ++y) {
            std::memcpy(picture.row(y), page.row(y), 4 * static_cast<std::size_t>(width));
        }
        test::fill(
            PixelBuffer::wrap(picture.row(box.y) + 4 * box.x, box.width, box.height, picture.stride(), {}),
            230, 60, 40);
        changes.add(box);
        if (last) {
            changes.add(*last);
        }
        last = box;
        encoder.encode(picture.withChanges(changes.next()), i * frameInterval, false);
        EXPECT_TRUE(log.waitFor(static_cast<std::size_t>(i) + 1));
        sources.push_back(picture);
    }
    encoder.stop();
    const std::vector<VideoFrame> frames = log.frames();
    EXPECT_EQ(frames.size(), sources.size());
    test::SampleDecoder decoder;
    for (std::size_t i = 0; i < frames.size() && i < sources.size(); ++i) {
        const std::optional<test::Yuv> decoded = decoder.decode(frames[i]);
        EXPECT_TRUE(decoded) << "frame " << i;
        out.quality.push_back(decoded ? test::psnr(*decoded, test::referenceYuv(sources[i])) : 0);
        out.keyframes.push_back(frames[i].isKeyframe);
    }
    return out;
}

// The still parts are left alone between codings, yet keep getting finer as
// the rate allows, and every picture decodes close to its source: also the
// keyframes at the interval, which nothing may coarsen.
TEST(H264Encoder, StillPartsKeepGettingFinerWhileABoxMoves) {
    constexpr int count = 2 * H264Encoder::maxKeyframeInterval + 10;
    H264Encoder encoder(320, 192, 2'000'000, true);
    const BoxOverPage run = encodeBoxOverPage(encoder, 320, 192, count);
    ASSERT_EQ(run.quality.size(), static_cast<std::size_t>(count));
    const std::vector<double>& quality = run.quality;
    for (std::size_t i = 0; i < quality.size(); ++i) {
        EXPECT_GE(quality[i], 35.0) << "frame " << i;
    }
    // Within each interval the picture right after the keyframe is about as
    // coarse as the keyframe; by the interval's end the still parts are much
    // finer, or already past what the eye tells apart: a keyframe the rate
    // could afford to code that fine (x264's threads share the rate, so how
    // fine varies from run to run) leaves nothing to refine.
    for (int key = 0; key + H264Encoder::maxKeyframeInterval <= count;
         key += H264Encoder::maxKeyframeInterval) {
        SCOPED_TRACE("keyframe " + std::to_string(key));
        EXPECT_TRUE(run.keyframes[static_cast<std::size_t>(key)]);
        EXPECT_GE(quality[static_cast<std::size_t>(key + H264Encoder::maxKeyframeInterval - 1)],
                  std::min(quality[static_cast<std::size_t>(key + 1)] + 8.0, 50.0));
    }
}

// At a rate a keyframe of the page nearly drains the buffer with, the
// pictures that code the still parts again must not ask for more than
// libx264 can carry: it codes those coarser than it reports, and the still
// parts stayed coarse through every interval but the first. Averaged over
// the intervals, the last pictures of each are far finer than the one after
// its keyframe (some 14 dB; 5 to 8 when they stayed coarse).
TEST(H264Encoder, StillPartsRegainTheirDetailAfterEveryKeyframeAtATightRate) {
    constexpr int interval = H264Encoder::maxKeyframeInterval;
    constexpr int intervals = 3;
    for (const bool high : {true, false}) {
        SCOPED_TRACE(high ? "high" : "main");
        H264Encoder encoder(640, 360, H264Encoder::minBitrate, high);
        const BoxOverPage run = encodeBoxOverPage(encoder, 640, 360, intervals * interval);
        ASSERT_EQ(run.quality.size(), static_cast<std::size_t>(intervals * interval));
        double gained = 0;
        for (int key = 0; key < intervals * interval; key += interval) {
            EXPECT_TRUE(run.keyframes[static_cast<std::size_t>(key)]);
            // The last ten pictures of the interval, against the one after
            // its keyframe.
            double last = 0;
            for (int i = key + interval - 10; i < key + interval; ++i) {
                last += run.quality[static_cast<std::size_t>(i)] / 10;
            }
            gained += (last - run.quality[static_cast<std::size_t>(key + 1)]) / intervals;
        }
        EXPECT_GE(gained, 11.0);
    }
}

TEST(H264Encoder, SolidRedKeepsItsLimitedRangeValue) {
    H264Encoder encoder(256, 128, 2'000'000, false);
    EncoderLog log;
    connect(encoder, log);
    const PixelBuffer red = PixelBuffer::allocate(256, 128);
    test::fill(red, 255, 0, 0);
    for (int i = 0; i < 3; ++i) {
        encoder.encode(red, i * frameInterval, false);
        ASSERT_TRUE(log.waitFor(static_cast<std::size_t>(i) + 1));
    }
    encoder.stop();
    test::SampleDecoder decoder;
    for (const VideoFrame& frame : log.frames()) {
        const std::optional<test::Yuv> picture = decoder.decode(frame);
        ASSERT_TRUE(picture);
        const test::PlaneMeans m = test::means(*picture);
        // BT.709, limited range: Y = 16 + 219 * 0.2126, Cb = 128 - 112 * 0.2126 / 0.9278, Cr = 240.
        EXPECT_NEAR(m.y, 62.56, 3);
        EXPECT_NEAR(m.u, 102.33, 3);
        EXPECT_NEAR(m.v, 240.0, 3);
    }
}

std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> chunk;
    while (const std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) {
        out.append(chunk.data(), n);
    }
    pclose(pipe);
    return out;
}

// The ffmpeg command line, an independent reader, decodes the stream written
// out as Annex B frame for frame.
TEST(H264Encoder, CommandLineDecoderReadsEveryFrame) {
    struct Case {
        bool high;
        const char* profile;
    };
    const Case cases[] = {{.high = true, .profile = "High"}, {.high = false, .profile = "Main"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        constexpr int width = 480, height = 270, count = 75;
        H264Encoder encoder(width, height, 4'000'000, c.high);
        const EncodeRun run = encodeSequence(encoder, Pattern::movingBoxes, count, {30});
        // Per process: ctest runs this case alone and within the whole
        // executable at the same time.
        const std::string base = testing::TempDir() + "/halvorine-encoder-test-" + std::to_string(::getpid());
        const std::string stream = base + ".h264";
        const std::string raw = base + ".yuv";
        {
            const Bytes bytes = test::annexB(run.frames);
            std::ofstream(stream, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        const std::string probe = shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=profile,width,height,nb_read_frames,color_space,color_range "
                                        "-of default=noprint_wrappers=1 " +
                                        stream);
        EXPECT_NE(probe.find(std::string("profile=") + c.profile + "\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=480\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=270\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=75\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("color_space=bt709\n"), std::string::npos) << probe;
        EXPECT_NE(probe.find("color_range=tv\n"), std::string::npos) << probe;

        shell("ffmpeg -v error -y -f h264 -i " + stream + " -f rawvideo -pix_fmt yuv420p " + raw);
        std::ifstream in(raw, std::ios::binary);
        const std::size_t lumaSize = width * height;
        const std::size_t chromaSize = lumaSize / 4;
        for (int i = 0; i < count; ++i) {
            test::Yuv picture;
            picture.width = width;
            picture.height = height;
            picture.y.resize(lumaSize);
            picture.u.resize(chromaSize);
            picture.v.resize(chromaSize);
            in.read(reinterpret_cast<char*>(picture.y.data()), static_cast<std::streamsize>(lumaSize));
            in.read(reinterpret_cast<char*>(picture.u.data()), static_cast<std::streamsize>(chromaSize));
            in.read(reinterpret_cast<char*>(picture.v.data()), static_cast<std::streamsize>(chromaSize));
            ASSERT_TRUE(in) << "the command line decoded only " << i << " frames";
            EXPECT_GE(test::psnr(picture, test::referenceYuv(run.sources[static_cast<std::size_t>(i)])), 35.0)
                << "frame " << i;
        }
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << "more frames than were encoded";
        std::remove(stream.c_str());
        std::remove(raw.c_str());
    }
}

// 4:2:0 has no odd sides: an odd side is encoded one pixel larger, its last
// row or column repeated, while the frame still reports the asked size.
TEST(H264Encoder, OddAndExtremeSides) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {
        {.width = 1, .height = 1}, {.width = 33, .height = 17}, {.width = 4095, .height = 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        H264Encoder encoder(c.width, c.height, 4'000'000, true);
        const EncodeRun run = encodeSequence(encoder, Pattern::movingBoxes, 2);
        test::SampleDecoder decoder;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            EXPECT_EQ(run.frames[i].width, c.width);
            EXPECT_EQ(run.frames[i].height, c.height);
            const std::optional<test::Yuv> picture = decoder.decode(run.frames[i]);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width, c.width + (c.width & 1));
            EXPECT_EQ(picture->height, c.height + (c.height & 1));
            EXPECT_GE(test::psnr(*picture, test::referenceYuv(run.sources[i])), 35.0);
        }
    }
}

double bitsPerSecond(const std::vector<VideoFrame>& frames, std::size_t from, std::size_t to) {
    std::size_t bytes = 0;
    for (std::size_t i = from; i < to; ++i) {
        bytes += frames[i].avcc.size();
    }
    return double(bytes) * 8 / (double(to - from) / H264Encoder::expectedFrameRate);
}

TEST(H264Encoder, BitRateFollowsTheTargetOnDetailedContent) {
    constexpr int target = 3'000'000, lowered = 1'000'000, raised = 2'000'000;
    H264Encoder encoder(640, 360, target, false);
    EncoderLog log;
    connect(encoder, log);
    // One tall page, painted once; each picture is a window into it three
    // rows further down, which is what the scrolling pattern draws.
    const PixelBuffer page = PixelBuffer::allocate(640, 360 + 3 * 600);
    test::paint(page, Pattern::detailedScroll, 0);
    std::size_t submitted = 0;
    const auto feed = [&](int count) {
        for (int i = 0; i < count; ++i, ++submitted) {
            const PixelBuffer picture =
                PixelBuffer::wrap(page.row(3 * static_cast<int>(submitted)), 640, 360, page.stride(), {});
            encoder.encode(picture, static_cast<std::int64_t>(submitted) * frameInterval, false);
            ASSERT_TRUE(log.waitFor(submitted + 1));
        }
    };
    feed(300);
    encoder.setBitrate(lowered);
    feed(150);
    encoder.setBitrate(raised);
    feed(150);
    encoder.stop();
    const std::vector<VideoFrame> frames = log.frames();
    ASSERT_EQ(frames.size(), 600u);
    const double before = bitsPerSecond(frames, 0, 300);
    EXPECT_NEAR(before, target, target * 0.25);
    // No second carries more than one and a half times the average.
    double peak = 0;
    for (std::size_t start = 0; start + H264Encoder::expectedFrameRate <= 300; ++start) {
        peak = std::max(peak, bitsPerSecond(frames, start, start + H264Encoder::expectedFrameRate));
    }
    EXPECT_LE(peak, target * 1.5);
    // Give the rate control a second to drain its buffer, then judge.
    EXPECT_NEAR(bitsPerSecond(frames, 330, 450), lowered, lowered * 0.25);
    EXPECT_NEAR(bitsPerSecond(frames, 480, 600), raised, raised * 0.25);
}

// A rate outside the encoder's range is ignored; the one in force stays, be
// it the opening rate or the last valid change.
TEST(H264Encoder, BitRateOutsideTheRangeChangesNothing) {
    struct Case {
        const char* name;
        std::optional<int> validChange;
        int refused;
        int expected;
    };
    const Case cases[] = {
        {.name = "below, on the opening rate", .validChange = {}, .refused = 999'999, .expected = 3'000'000},
        {.name = "above, on the opening rate",
         .validChange = {},
         .refused = 40'000'001,
         .expected = 3'000'000},
        {.name = "below, after a change",
         .validChange = 2'000'000,
         .refused = 999'999,
         .expected = 2'000'000},
        {.name = "above, after a change",
         .validChange = 2'000'000,
         .refused = 40'000'001,
         .expected = 2'000'000},
    };
    const PixelBuffer page = PixelBuffer::allocate(640, 360 + 3 * 180);
    test::paint(page, Pattern::detailedScroll, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Encoder encoder(640, 360, 3'000'000, false);
        EncoderLog log;
        connect(encoder, log);
        if (c.validChange) {
            encoder.setBitrate(*c.validChange);
        }
        encoder.setBitrate(c.refused);
        for (int i = 0; i < 180; ++i) {
            const PixelBuffer picture = PixelBuffer::wrap(page.row(3 * i), 640, 360, page.stride(), {});
            encoder.encode(picture, i * frameInterval, false);
            ASSERT_TRUE(log.waitFor(static_cast<std::size_t>(i) + 1));
        }
        encoder.stop();
        const std::vector<VideoFrame> frames = log.frames();
        ASSERT_EQ(frames.size(), 180u);
        // A second in, once the rate control has settled.
        EXPECT_NEAR(bitsPerSecond(frames, 30, 180), c.expected, c.expected * 0.25);
    }
}

// A picture that finds two others waiting is dropped at once, on the
// submitting thread, through the drop report, never as an error.
TEST(H264Encoder, ThirdWaitingPictureIsDropped) {
    H264Encoder encoder(160, 96, 2'000'000, false);
    EncoderLog log;
    test::Gate entered;
    test::Gate release;
    std::atomic<bool> first{true};
    const std::thread::id submitter = std::this_thread::get_id();
    std::atomic<int> dropsOnSubmitter{0};
    encoder.onFrame = [&](VideoFrame frame) {
        if (first.exchange(false)) {
            entered.open();
            release.wait(); // hold the worker so the queue fills up
        }
        log.frame(std::move(frame));
    };
    encoder.onDrop = [&] {
        if (std::this_thread::get_id() == submitter) {
            ++dropsOnSubmitter;
        }
        log.drop();
    };
    encoder.onError = [&](const CodecError& error) { log.error(error); };
    const PixelBuffer picture = PixelBuffer::allocate(160, 96);
    test::paint(picture, Pattern::movingBoxes, 0);

    encoder.encode(picture, 0us, false);
    // The worker has finished picture 0 (it is held in its onFrame); wait
    // until it is there, so exactly two more fill the queue.
    ASSERT_TRUE(entered.wait());
    encoder.encode(picture, 1 * frameInterval, false);
    encoder.encode(picture, 2 * frameInterval, false);
    encoder.encode(picture, 3 * frameInterval, false);
    EXPECT_EQ(dropsOnSubmitter.load(), 1);
    release.open();
    ASSERT_TRUE(log.waitFor(4));
    encoder.stop();
    using E = EncoderLog::Event;
    const std::vector<E> events = log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), E::frame), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), E::drop), 1);
    EXPECT_TRUE(log.errors().empty());
}

// An encoder whose first onFrame holds the worker until `release` opens, so
// a test can fill its queue at will.
struct HeldEncoder {
    std::shared_ptr<H264Encoder> encoder = std::make_shared<H264Encoder>(160, 96, 2'000'000, false);
    EncoderLog log;
    test::Gate entered;
    test::Gate release;
    PixelBuffer picture = [] {
        const PixelBuffer p = PixelBuffer::allocate(160, 96);
        test::paint(p, Pattern::movingBoxes, 0);
        return p;
    }();
    int submitted = 0;

    // `letGo` runs inside the callbacks, before they log anything.
    void attach(std::function<void(EncoderLog::Event)> letGo = {}) {
        // Fires when the last copy of the callbacks is gone.
        const std::shared_ptr<void> probe(nullptr, [this](void*) { callbacksGone.open(); });
        const auto before = [letGo = std::move(letGo)](EncoderLog::Event event) {
            if (letGo) {
                letGo(event);
            }
        };
        encoder->onFrame = [this, probe, before](VideoFrame frame) {
            entered.open();
            release.wait();
            before(EncoderLog::Event::frame);
            log.frame(std::move(frame));
        };
        encoder->onDrop = [this, probe, before] {
            before(EncoderLog::Event::drop);
            log.drop();
        };
        encoder->onError = [this, probe, before](const CodecError& error) {
            before(EncoderLog::Event::error);
            log.error(error);
        };
    }
    void encode(const PixelBuffer& p) { encoder->encode(p, submitted++ * frameInterval, false); }
    void encode() { encode(picture); }

    test::Gate callbacksGone;
};

// Every encode ends exactly once, whichever way it goes: encoded, refused
// while two wait, or refused for its size; and nothing comes after stop().
TEST(H264Encoder, EveryEncodeEndsExactlyOnce) {
    HeldEncoder held;
    held.attach();
    held.encode();
    ASSERT_TRUE(held.entered.wait());
    held.encode();                            // waits
    held.encode();                            // waits
    held.encode();                            // refused: two wait
    held.encode(PixelBuffer::allocate(2, 2)); // refused: the wrong size
    held.encode(PixelBuffer());               // refused: no picture
    held.release.open();
    ASSERT_TRUE(held.log.waitFor(6));
    held.encoder->stop();
    held.encode();
    held.encoder.reset();
    ASSERT_TRUE(held.callbacksGone.wait());
    using E = EncoderLog::Event;
    const std::vector<E> events = held.log.events();
    EXPECT_EQ(events.size(), 6u);
    EXPECT_EQ(std::count(events.begin(), events.end(), E::frame), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), E::drop), 1);
    EXPECT_EQ(held.log.errors(),
              (std::vector<CodecError>{CodecError::invalidFrame(), CodecError::invalidFrame()}));
}

// The owner lets go of its last reference to the encoder from inside one of
// the encoder's callbacks, as an owner does whose own last reference goes
// away there. Nothing may wait for itself or run on freed memory, and a
// callback that let go still runs to its end.
TEST(H264Encoder, OwnerMayLetGoInsideACallback) {
    using E = EncoderLog::Event;
    struct Case {
        const char* name;
        E lettingGo;
        std::function<void(HeldEncoder&)> submit;
        std::vector<E> events;
    };
    const Case cases[] = {
        // On the worker: the picture still waiting is not encoded, and no
        // callback follows the one that let go.
        {.name = "in onFrame, on the worker",
         .lettingGo = E::frame,
         .submit =
             [](HeldEncoder& h) {
                 h.encode();
                 h.encode();
             },
         .events = {E::frame}},
        // On the submitting thread: the encoder is stopped as usual, so the
        // pictures waiting are still delivered before the drop is logged.
        {.name = "in onDrop, on the submitting thread",
         .lettingGo = E::drop,
         .submit =
             [](HeldEncoder& h) {
                 h.encode();
                 ASSERT_TRUE(h.entered.wait());
                 h.encode();
                 h.encode();
                 h.encode();
             },
         .events = {E::frame, E::frame, E::frame, E::drop}},
        {.name = "in onError, on the submitting thread",
         .lettingGo = E::error,
         .submit = [](HeldEncoder& h) { h.encode(PixelBuffer::allocate(2, 2)); },
         .events = {E::error}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldEncoder held;
        held.attach([&held, lettingGo = c.lettingGo](E event) {
            if (event == lettingGo && held.encoder) {
                held.release.open(); // a stop on this thread waits for the worker
                held.encoder.reset();
            }
        });
        c.submit(held);
        // From here on only the callbacks touch the encoder.
        held.release.open();
        ASSERT_TRUE(held.callbacksGone.wait());
        EXPECT_EQ(held.log.events(), c.events);
    }
}

TEST(H264Encoder, WrongSizedPictureIsAnError) {
    H264Encoder encoder(160, 96, 2'000'000, false);
    EncoderLog log;
    connect(encoder, log);
    encoder.encode(PixelBuffer::allocate(162, 96), 0us, false);
    encoder.encode(PixelBuffer(), 1 * frameInterval, false);
    EXPECT_EQ(log.errors(),
              (std::vector<CodecError>{CodecError::invalidFrame(), CodecError::invalidFrame()}));
    encoder.stop();
    EXPECT_TRUE(log.frames().empty());
}

TEST(H264Encoder, StopFinishesWhatWasSubmittedAndEndsTheEncoder) {
    H264Encoder encoder(160, 96, 2'000'000, true);
    EncoderLog log;
    connect(encoder, log);
    const PixelBuffer picture = PixelBuffer::allocate(160, 96);
    test::paint(picture, Pattern::stripes, 0);
    encoder.encode(picture, 0us, false);
    encoder.encode(picture, frameInterval, false);
    encoder.stop();
    EXPECT_EQ(log.events(),
              (std::vector<EncoderLog::Event>{EncoderLog::Event::frame, EncoderLog::Event::frame}));
    encoder.encode(picture, 2 * frameInterval, true);
    encoder.setBitrate(3'000'000);
    encoder.stop();
    EXPECT_EQ(log.events().size(), 2u);
}

TEST(H264Encoder, DestroyingWithPicturesInFlightDeliversThem) {
    EncoderLog log;
    {
        H264Encoder encoder(160, 96, 2'000'000, false);
        connect(encoder, log);
        const PixelBuffer picture = PixelBuffer::allocate(160, 96);
        test::paint(picture, Pattern::movingBoxes, 0);
        encoder.encode(picture, 0us, false);
        encoder.encode(picture, frameInterval, false);
    }
    EXPECT_EQ(log.frames().size(), 2u);
}

} // namespace
} // namespace halvorine
