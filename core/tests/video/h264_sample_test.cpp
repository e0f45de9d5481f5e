#include <functional>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/h264_sample.hpp"

namespace halvorine {
namespace {

// A High-profile SPS and a PPS as small bare NAL units: the builder reads the
// NAL header and the SPS's profile, constraint and level bytes.
const Bytes sps{0x67, 0x64, 0x00, 0x1f, 0xac, 0xd9, 0x40, 0x50};
const Bytes pps{0x68, 0xeb, 0xe3, 0xcb};

VideoFrame goodFrame() {
    return VideoFrame{1920, 1080, {sps, pps}, Bytes{0, 0, 0, 2, 0x65, 0x88}, true};
}

// The bytes cut or padded to `size`, as Bytes::resize would.
Bytes resized(ByteView bytes, std::size_t size, std::uint8_t fill) {
    Bytes out(bytes.begin(), bytes.end());
    out.resize(size, fill);
    return out;
}

TEST(H264Sample, RefusesFramesOutsideTheLimits) {
    struct Case {
        const char* name;
        std::function<void(VideoFrame&)> change;
    };
    const Case cases[] = {
        {.name = "one parameter set", .change = [](VideoFrame& f) { f.parameterSets.pop_back(); }},
        {.name = "three parameter sets", .change = [](VideoFrame& f) { f.parameterSets.push_back(pps); }},
        {.name = "empty SPS", .change = [](VideoFrame& f) { f.parameterSets[0] = Bytes{}; }},
        {.name = "empty PPS", .change = [](VideoFrame& f) { f.parameterSets[1] = Bytes{}; }},
        {.name = "65,536-byte PPS",
         .change = [](VideoFrame& f) { f.parameterSets[1] = resized(f.parameterSets[1], 65'536, 0xab); }},
        {.name = "empty access unit", .change = [](VideoFrame& f) { f.avcc = Bytes{}; }},
        {.name = "8 MiB access unit",
         .change = [](VideoFrame& f) { f.avcc = resized(f.avcc, 8 * 1024 * 1024, 1); }},
        {.name = "width 4097", .change = [](VideoFrame& f) { f.width = 4097; }},
        {.name = "width 0", .change = [](VideoFrame& f) { f.width = 0; }},
        {.name = "height 4097", .change = [](VideoFrame& f) { f.height = 4097; }},
        {.name = "negative height", .change = [](VideoFrame& f) { f.height = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFrame frame = goodFrame();
        c.change(frame);
        try {
            H264Sample::make(frame);
            ADD_FAILURE() << "accepted";
        } catch (const CodecError& e) {
            EXPECT_EQ(e, CodecError::invalidFrame());
        }
    }
}

TEST(H264Sample, AcceptsTheLargestFrames) {
    VideoFrame frame = goodFrame();
    frame.avcc = resized(frame.avcc, 8 * 1024 * 1024 - 1, 1);
    frame.parameterSets[1] = resized(frame.parameterSets[1], 65'535, 0xab);
    frame.width = 4096;
    frame.height = 1;
    const H264SampleBuffer sample = H264Sample::make(frame);
    EXPECT_EQ(sample.data.size(), frame.avcc.size());
    EXPECT_EQ(sample.sampleSizes, std::vector<std::size_t>{frame.avcc.size()});
}

TEST(H264Sample, SampleCarriesTheAccessUnitForImmediateDisplay) {
    const VideoFrame frame = goodFrame();
    const H264SampleBuffer sample = H264Sample::make(frame);
    EXPECT_EQ(sample.data, frame.avcc);
    EXPECT_EQ(sample.sampleSizes, std::vector<std::size_t>{6});
    EXPECT_EQ(sample.presentationTime, 0);
    EXPECT_TRUE(sample.displayImmediately);
    EXPECT_EQ(sample.format.sps, sps);
    EXPECT_EQ(sample.format.pps, pps);
    const Bytes record{1,    0x64, 0x00, 0x1f, 0xff, 0xe1, 0, 8,    0x67, 0x64, 0x00, 0x1f,
                       0xac, 0xd9, 0x40, 0x50, 1,    0,    4, 0x68, 0xeb, 0xe3, 0xcb};
    EXPECT_EQ(sample.format.configurationRecord, record);
}

TEST(H264Sample, FormatChangesWithTheParameterSets) {
    VideoFrame other = goodFrame();
    other.parameterSets[1] = {0x68, 0xee, 0x3c, 0x80};
    const H264SampleBuffer a = H264Sample::make(goodFrame());
    VideoFrame delta = goodFrame();
    delta.isKeyframe = false;
    delta.avcc = {0, 0, 0, 1, 0x41};
    EXPECT_EQ(a.format, H264Sample::make(delta).format);
    EXPECT_NE(a.format, H264Sample::make(other).format);
}

TEST(H264Sample, SetsThatAreNotAnSpsAndAPpsFailWithAStatus) {
    struct Case {
        const char* name;
        Bytes first, second;
    };
    const Case cases[] = {
        {.name = "swapped", .first = pps, .second = sps},
        {.name = "SPS without its level byte", .first = {0x67, 0x64, 0x00}, .second = pps},
        {.name = "slice in place of the PPS", .first = sps, .second = {0x65, 0x88, 0x84}},
        {.name = "forbidden bit set", .first = {0xe7, 0x64, 0x00, 0x1f}, .second = pps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFrame frame = goodFrame();
        frame.parameterSets = {c.first, c.second};
        try {
            H264Sample::make(frame);
            ADD_FAILURE() << "accepted";
        } catch (const CodecError& e) {
            EXPECT_EQ(e, CodecError::withStatus(AVERROR_INVALIDDATA));
        }
    }
}

} // namespace
} // namespace halvorine
