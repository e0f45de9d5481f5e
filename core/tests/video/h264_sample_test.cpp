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

TEST(H264Sample, RefusesFramesOutsideTheLimits) {
    struct Case {
        const char* name;
        std::function<void(VideoFrame&)> change;
    };
    const Case cases[] = {
        {"one parameter set", [](VideoFrame& f) { f.parameterSets.pop_back(); }},
        {"three parameter sets", [](VideoFrame& f) { f.parameterSets.push_back(pps); }},
        {"empty SPS", [](VideoFrame& f) { f.parameterSets[0].clear(); }},
        {"empty PPS", [](VideoFrame& f) { f.parameterSets[1].clear(); }},
        {"65,536-byte PPS", [](VideoFrame& f) { f.parameterSets[1].resize(65'536, 0xab); }},
        {"empty access unit", [](VideoFrame& f) { f.avcc.clear(); }},
        {"8 MiB access unit", [](VideoFrame& f) { f.avcc.resize(8 * 1024 * 1024, 1); }},
        {"width 4097", [](VideoFrame& f) { f.width = 4097; }},
        {"width 0", [](VideoFrame& f) { f.width = 0; }},
        {"height 4097", [](VideoFrame& f) { f.height = 4097; }},
        {"negative height", [](VideoFrame& f) { f.height = -1; }},
    };
    for (const Case& c : cases) {
        VideoFrame frame = goodFrame();
        c.change(frame);
        try {
            H264Sample::make(frame);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const CodecError& e) {
            EXPECT_EQ(e, CodecError::invalidFrame()) << c.name;
        }
    }
}

TEST(H264Sample, AcceptsTheLargestFrames) {
    VideoFrame frame = goodFrame();
    frame.avcc.resize(8 * 1024 * 1024 - 1, 1);
    frame.parameterSets[1].resize(65'535, 0xab);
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
        {"swapped", pps, sps},
        {"SPS without its level byte", {0x67, 0x64, 0x00}, pps},
        {"slice in place of the PPS", sps, {0x65, 0x88, 0x84}},
        {"forbidden bit set", {0xe7, 0x64, 0x00, 0x1f}, pps},
    };
    for (const Case& c : cases) {
        VideoFrame frame = goodFrame();
        frame.parameterSets = {c.first, c.second};
        try {
            H264Sample::make(frame);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const CodecError& e) {
            EXPECT_EQ(e, CodecError::withStatus(AVERROR_INVALIDDATA)) << c.name;
        }
    }
}

} // namespace
} // namespace halvorine
