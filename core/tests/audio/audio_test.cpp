#include "halvorine/core/audio/pcm_codec.hpp"
#include "halvorine/core/phone/audio_playout_buffer.hpp"
#include "test_support.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace halvorine {
namespace {

using Code = ProtocolError::Code;
using Kind = AudioBufferView::SampleKind;
using testing::pattern;
using testing::thrownCode;

std::int16_t sampleAt(const Bytes& pcm, std::size_t frame, std::size_t side) {
    const std::size_t at = frame * 4 + side * 2;
    return static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8));
}

template <class T> ByteView bytesOf(const std::vector<T>& samples) {
    return {reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * sizeof(T)};
}

AudioPCMBuffer floatBuffer(int channels, bool interleaved, std::vector<std::vector<float>> data,
                           std::size_t frames) {
    AudioPCMBuffer b;
    b.sampleRate = 48000;
    b.channelCount = channels;
    b.interleaved = interleaved;
    b.frameLength = frames;
    b.floatChannelData = std::move(data);
    return b;
}

TEST(AudioFrame, SequenceIsBigEndianAndSamplesPassUnchanged) {
    const AudioFrame frame{1, {0x10, 0x20, 0x30, 0x40}};
    const Bytes encoded = frame.encoded();
    EXPECT_EQ(encoded, (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(AudioFrame::decode(encoded), frame);

    const AudioFrame large{0x0102030405060708, pattern(19200)};
    const Bytes full = large.encoded();
    ASSERT_EQ(full.size(), 19208u);
    EXPECT_EQ(Bytes(full.begin(), full.begin() + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(AudioFrame::decode(full), large);
}

TEST(AudioFrame, ValidityAndDecodeSizes) {
    struct Case {
        const char* name;
        std::size_t pcmBytes;
        bool valid;
    };
    const Case cases[] = {
        {.name = "empty", .pcmBytes = 0, .valid = false},
        {.name = "partial frame", .pcmBytes = 6, .valid = false},
        {.name = "one frame", .pcmBytes = 4, .valid = true},
        {.name = "4800 frames", .pcmBytes = 19200, .valid = true},
        {.name = "4801 frames", .pcmBytes = 19204, .valid = false},
        {.name = "a frame and a half", .pcmBytes = 19202, .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioFrame frame{0, pattern(c.pcmBytes)};
        EXPECT_EQ(frame.isValid(), c.valid);
        Bytes payload(8, 0);
        payload.insert(payload.end(), frame.pcm.begin(), frame.pcm.end());
        if (c.valid) {
            EXPECT_EQ(frame.encoded(), payload);
            EXPECT_EQ(AudioFrame::decode(payload), frame);
        } else {
            EXPECT_EQ(thrownCode([&] { frame.encoded(); }), Code::malformed);
            EXPECT_EQ(thrownCode([&] { AudioFrame::decode(payload); }), Code::malformed);
        }
    }
    EXPECT_EQ(thrownCode([] { AudioFrame::decode(Bytes(11, 0)); }), Code::malformed);
    EXPECT_EQ(thrownCode([] { AudioFrame::decode(Bytes(19209, 0)); }), Code::malformed);
    EXPECT_EQ((AudioFrame{0, Bytes(7)}.frameCount()), 1u);
}

TEST(PCMCodec, FloatSamplesClampScaleAndRoundHalvesAwayFromZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        {.in = 0.5f, .out = 16384},     {.in = -0.5f, .out = -16384}, {.in = 1.0f, .out = 32767},
        {.in = 1.5f, .out = 32767},     {.in = -1.0f, .out = -32767}, {.in = -2.0f, .out = -32767},
        {.in = nan, .out = 0},          {.in = inf, .out = 0},        {.in = -inf, .out = 0},
        {.in = 0.0f, .out = 0},         {.in = 0.000015f, .out = 0},  {.in = 0.0000153f, .out = 1},
        {.in = -0.0000153f, .out = -1}, {.in = -0.000015f, .out = 0}, {.in = 0.99999f, .out = 32767},
    };
    // Left carries the case, right its negation, so both sides are checked.
    std::vector<float> interleaved;
    for (const auto& c : cases) {
        interleaved.push_back(c.in);
        interleaved.push_back(-c.in);
    }
    const AudioFrame frame = PCMCodec::encode(floatBuffer(2, true, {interleaved}, std::size(cases)), 77);
    EXPECT_EQ(frame.sequence, 77u);
    ASSERT_EQ(frame.pcm.size(), std::size(cases) * 4);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].in);
        EXPECT_EQ(sampleAt(frame.pcm, i, 0), cases[i].out);
        const float negated = -cases[i].in;
        if (std::isfinite(negated) && negated < 1 && negated > -1) {
            EXPECT_EQ(sampleAt(frame.pcm, i, 1), -cases[i].out) << "negated";
        }
    }
}

TEST(PCMCodec, LayoutsMapChannelsToLeftAndRight) {
    const std::vector<float> left{0.25f, -0.75f, 0.125f};
    const std::vector<float> right{-0.5f, 0.5f, 1.0f};
    const std::vector<float> mixed{0.25f, -0.5f, -0.75f, 0.5f, 0.125f, 1.0f};
    const AudioFrame planar = PCMCodec::encode(floatBuffer(2, false, {left, right}, 3), 1);
    const AudioFrame interleaved = PCMCodec::encode(floatBuffer(2, true, {mixed}, 3), 1);
    EXPECT_EQ(planar, interleaved);
    EXPECT_EQ(sampleAt(planar.pcm, 1, 0), -24575);
    EXPECT_EQ(sampleAt(planar.pcm, 1, 1), 16384);

    // Mono is duplicated to both sides.
    std::vector<float> mono(480);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        mono[i] = static_cast<float>(i) / 480.0f - 0.5f;
    }
    const AudioFrame m = PCMCodec::encode(floatBuffer(1, false, {mono}, 480), 2);
    ASSERT_EQ(m.pcm.size(), 1920u);
    for (std::size_t i = 0; i < 480; ++i) {
        ASSERT_EQ(sampleAt(m.pcm, i, 0), sampleAt(m.pcm, i, 1)) << i;
    }
    EXPECT_EQ(sampleAt(m.pcm, 0, 0), -16384);
    EXPECT_EQ(PCMCodec::encode(floatBuffer(1, true, {mono}, 480), 2), m);

    // 16-bit samples pass unchanged, -32768 included.
    AudioPCMBuffer ints;
    ints.sampleRate = 48000;
    ints.channelCount = 2;
    ints.frameLength = 2;
    ints.int16ChannelData = {{-32768, 32767}, {1, -1}};
    const AudioFrame i16 = PCMCodec::encode(ints, 3);
    EXPECT_EQ(i16.pcm, (Bytes{0x00, 0x80, 0x01, 0x00, 0xFF, 0x7F, 0xFF, 0xFF}));
}

TEST(PCMCodec, CaptureCopiesTheViewAndRefusesOtherForms) {
    const std::vector<float> stereo{0.5f, -0.5f, 1.0f, -1.0f};
    const std::vector<std::int16_t> shorts{100, -100, 200, -200};
    const std::vector<double> doubles{0.5, -0.5, 1.0, -1.0};
    const std::vector<float> longMono(4801, 0.1f);
    const std::vector<float> left{0.5f, 1.0f}, right{-0.5f, -1.0f};

    const AudioBufferView floats{.sampleRate = 48000,
                                 .channelCount = 2,
                                 .sampleKind = Kind::floatingPoint,
                                 .bitsPerSample = 32,
                                 .interleaved = true,
                                 .frameCount = 2,
                                 .buffers = {bytesOf(stereo)}};
    const AudioFrame fromFloats = PCMCodec::capture(floats, 5);
    EXPECT_EQ(fromFloats, PCMCodec::encode(floatBuffer(2, true, {stereo}, 2), 5));
    const AudioBufferView planar{
        48000, 2, Kind::floatingPoint, 32, false, 2, {bytesOf(left), bytesOf(right)}};
    EXPECT_EQ(PCMCodec::capture(planar, 5), fromFloats);
    const AudioBufferView ints{.sampleRate = 48000,
                               .channelCount = 2,
                               .sampleKind = Kind::signedInteger,
                               .bitsPerSample = 16,
                               .interleaved = true,
                               .frameCount = 2,
                               .buffers = {bytesOf(shorts)}};
    EXPECT_EQ(sampleAt(PCMCodec::capture(ints, 0).pcm, 1, 1), -200);
    // A view longer than it claims gives only the frames it claims.
    AudioBufferView prefix = floats;
    prefix.frameCount = 1;
    EXPECT_EQ(PCMCodec::capture(prefix, 0).frameCount(), 1u);

    struct Case {
        const char* name;
        AudioBufferView view;
    };
    auto changed = [&](auto edit) {
        AudioBufferView v = floats;
        edit(v);
        return v;
    };
    const Case refused[] = {
        {.name = "44.1 kHz", .view = changed([](auto& v) { v.sampleRate = 44100; })},
        {.name = "three channels", .view = changed([](auto& v) { v.channelCount = 3; })},
        {.name = "no channels", .view = changed([](auto& v) { v.channelCount = 0; })},
        {.name = "no frames", .view = changed([](auto& v) { v.frameCount = 0; })},
        {.name = "4801 frames",
         .view = {.sampleRate = 48000,
                  .channelCount = 1,
                  .sampleKind = Kind::floatingPoint,
                  .bitsPerSample = 32,
                  .interleaved = true,
                  .frameCount = 4801,
                  .buffers = {bytesOf(longMono)}}},
        {.name = "64-bit float",
         .view = {.sampleRate = 48000,
                  .channelCount = 2,
                  .sampleKind = Kind::floatingPoint,
                  .bitsPerSample = 64,
                  .interleaved = true,
                  .frameCount = 2,
                  .buffers = {bytesOf(doubles)}}},
        {.name = "32-bit integer", .view = changed([](auto& v) { v.sampleKind = Kind::signedInteger; })},
        {.name = "16-bit float", .view = changed([](auto& v) { v.bitsPerSample = 16; })},
        {.name = "bytes for fewer frames", .view = changed([](auto& v) { v.frameCount = 3; })},
        {.name = "no buffer", .view = changed([](auto& v) { v.buffers.clear(); })},
        {.name = "planar with one buffer", .view = changed([](auto& v) { v.interleaved = false; })},
        {.name = "interleaved with two buffers",
         .view = changed([&](auto& v) { v.buffers.push_back(bytesOf(stereo)); })},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownCode([&] { PCMCodec::capture(c.view, 0); }), Code::malformed);
    }
}

TEST(PCMCodec, EncodeRefusesBuffersThatDoNotHoldWhatTheyClaim) {
    const std::vector<float> two{0.1f, 0.2f};
    struct Case {
        const char* name;
        AudioPCMBuffer buffer;
    };
    const Case cases[] = {
        {.name = "no sample data", .buffer = floatBuffer(2, false, {}, 2)},
        {.name = "short channel", .buffer = floatBuffer(2, false, {two, {0.1f}}, 2)},
        {.name = "missing channel", .buffer = floatBuffer(2, false, {two}, 2)},
        {.name = "short interleaved array", .buffer = floatBuffer(2, true, {two}, 2)},
        {.name = "48001 Hz",
         .buffer =
             [&] {
                 auto b = floatBuffer(1, false, {two}, 2);
                 b.sampleRate = 48001;
                 return b;
             }()},
        {.name = "4801 frames", .buffer = floatBuffer(1, false, {std::vector<float>(4801)}, 4801)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownCode([&] { PCMCodec::encode(c.buffer, 0); }), Code::malformed);
    }
    EXPECT_EQ(PCMCodec::encode(floatBuffer(1, false, {std::vector<float>(4800)}, 4800), 0).frameCount(),
              4800u);
}

TEST(PCMCodec, PlaybackDividesBy32768IntoPlanarStereo) {
    const AudioFrame frame{4,
                           {0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0x00, 0x00}}; // (-32768, 16384), (32767, 0)
    const AudioPCMBuffer out = PCMCodec::playback(frame);
    EXPECT_EQ(out.sampleRate, 48000);
    EXPECT_EQ(out.channelCount, 2);
    EXPECT_FALSE(out.interleaved);
    ASSERT_EQ(out.frameLength, 2u);
    ASSERT_EQ(out.floatChannelData.size(), 2u);
    EXPECT_EQ(out.floatChannelData[0], (std::vector<float>{-1.0f, 32767.0f / 32768.0f}));
    EXPECT_EQ(out.floatChannelData[1], (std::vector<float>{0.5f, 0.0f}));
    EXPECT_TRUE(out.int16ChannelData.empty());

    // Capture then play-out loses at most the scale difference.
    EXPECT_EQ(PCMCodec::encode(out, 4).pcm, (Bytes{0x01, 0x80, 0x00, 0x40, 0xFE, 0x7F, 0x00, 0x00}));
    EXPECT_EQ(thrownCode([] { PCMCodec::playback(AudioFrame{0, Bytes(6)}); }), Code::malformed);
}

TEST(AudioPlayoutBuffer, CountsWholeChunksBetweenPrefillAndCeiling) {
    AudioPlayoutBuffer b;
    EXPECT_FALSE(b.ready());
    b.append(2879);
    EXPECT_FALSE(b.ready());
    b.append(1);
    EXPECT_TRUE(b.ready());

    EXPECT_TRUE(b.wouldOverflow(5000));
    b.append(5000); // refused whole, not in part
    EXPECT_EQ(b.frames(), 2880);
    EXPECT_FALSE(b.wouldOverflow(4320));
    b.append(4320);
    EXPECT_EQ(b.frames(), 7200);
    EXPECT_TRUE(b.wouldOverflow(1));

    for (int n : {0, -5}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(b.wouldOverflow(n));
        b.append(n);
        EXPECT_EQ(b.frames(), 7200);
    }

    EXPECT_FALSE(b.rendered(-5)); // nothing was played
    EXPECT_EQ(b.frames(), 7200);
    EXPECT_FALSE(b.rendered(std::numeric_limits<int>::min()));
    EXPECT_FALSE(b.rendered(4200));
    EXPECT_EQ(b.frames(), 3000);
    EXPECT_TRUE(b.rendered(3000)); // exactly empty counts as running empty
    EXPECT_EQ(b.frames(), 0);
    EXPECT_TRUE(b.rendered(0));
    EXPECT_FALSE(b.rendered(-1));

    b.append(2880);
    EXPECT_TRUE(b.rendered(std::numeric_limits<int>::max()));
    EXPECT_EQ(b.frames(), 0);
    b.append(100);
    b.reset();
    EXPECT_EQ(b.frames(), 0);
    EXPECT_FALSE(b.wouldOverflow(7200));
}

} // namespace
} // namespace halvorine
