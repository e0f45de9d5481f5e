#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/wire/video_chunk_assembler.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace halvorine {
namespace {

using Code = ProtocolError::Code;
using testing::pattern;
using testing::thrownCode;

VideoFrame frameOf(int width, int height, std::size_t sps, std::size_t pps, std::size_t avcc,
                   bool key = true) {
    return VideoFrame{width, height, {pattern(sps, 1), pattern(pps, 2)}, pattern(avcc, 3), key};
}

// A chunk written by hand, for headers the encoder never produces.
Bytes rawChunk(std::uint64_t id, std::uint32_t total, std::uint32_t offset, std::size_t dataSize) {
    Bytes out;
    be::append64(out, id);
    be::append32(out, total);
    be::append32(out, offset);
    const Bytes data = pattern(dataSize, static_cast<std::uint8_t>(offset));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<Bytes> chunksOf(const Bytes& payload, std::uint64_t id) {
    std::vector<Bytes> chunks;
    for (std::size_t offset = 0; offset < payload.size();) {
        chunks.push_back(VideoChunks::encode(payload, id, static_cast<std::int64_t>(offset)));
        offset += chunks.back().size() - VideoChunks::headerSize;
    }
    return chunks;
}

TEST(VideoBinary, PacksTheKnownKeyframeLayoutAndReadsItBack) {
    const VideoFrame frame = frameOf(1920, 1080, 20, 4, 1000);
    const SharedBytes packed = VideoBinary::encode(frame);

    ASSERT_EQ(packed.size(), 1034u);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 10),
              (Bytes{0x01, 0x01, 0x07, 0x80, 0x04, 0x38, 0x00, 0x14, 0x00, 0x04}));
    EXPECT_EQ(Bytes(packed.begin() + 10, packed.begin() + 30), frame.parameterSets[0]);
    EXPECT_EQ(Bytes(packed.begin() + 30, packed.begin() + 34), frame.parameterSets[1]);
    EXPECT_EQ(Bytes(packed.begin() + 34, packed.end()), frame.avcc);
    EXPECT_EQ(VideoBinary::decode(packed), frame);

    const VideoFrame delta = frameOf(3, 5, 1, 1, 1, false);
    const SharedBytes packedDelta = VideoBinary::encode(delta);
    EXPECT_EQ(packedDelta[1], 0);
    EXPECT_EQ(VideoBinary::decode(packedDelta), delta);
}

// A frame is one buffer from packing to the socket: one that already lies in
// its packed form is handed out as it lies, and a received packed frame is
// read in place. Anything else gets a buffer of its own.
TEST(VideoBinary, AFrameThatLiesPackedIsNeverCopied) {
    const SharedBytes packed = VideoBinary::encode(frameOf(1920, 1080, 20, 4, 1000));
    const VideoFrame received = VideoBinary::decode(packed);
    for (const SharedBytes* part : {&received.parameterSets[0], &received.parameterSets[1], &received.avcc}) {
        EXPECT_EQ(part->buffer(), packed.buffer());
    }
    // Its packed form is the very bytes it came in.
    const SharedBytes again = VideoBinary::encode(received);
    EXPECT_EQ(again.buffer(), packed.buffer());
    EXPECT_EQ(again.data(), packed.data());
    EXPECT_EQ(again.size(), packed.size());

    struct Case {
        const char* name;
        std::function<void(VideoFrame&)> change;
    };
    const Case cases[] = {
        {.name = "the keyframe flag differs from the header in front",
         .change = [](VideoFrame& f) { f.isKeyframe = false; }},
        {.name = "a side differs", .change = [](VideoFrame& f) { f.width = 1280; }},
        {.name = "a part from another buffer",
         .change = [](VideoFrame& f) { f.parameterSets[1] = pattern(4, 2); }},
        {.name = "parts out of order",
         .change = [](VideoFrame& f) { std::swap(f.parameterSets[0], f.parameterSets[1]); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFrame changed = received;
        c.change(changed);
        const SharedBytes repacked = VideoBinary::encode(changed);
        EXPECT_NE(repacked.buffer(), packed.buffer());
        EXPECT_EQ(VideoBinary::decode(repacked), changed);
    }

    // Bytes lent by the caller are copied once, into one buffer.
    const Bytes lent = testing::bytesOf(packed);
    const VideoFrame copied = VideoBinary::decode(ByteView(lent));
    EXPECT_EQ(copied, received);
    EXPECT_EQ(copied.avcc.buffer(), copied.parameterSets[0].buffer());
}

TEST(VideoBinary, EncodeAcceptsLimitsAndRefusesWhatHasNoPackedForm) {
    const std::size_t room = 0x7FFFF6; // SPS + PPS + access unit at the payload limit
    struct Case {
        const char* name;
        VideoFrame frame;
        bool packs;
    };
    VideoFrame threeSets = frameOf(16, 16, 4, 4, 4);
    threeSets.parameterSets.push_back({1});
    VideoFrame oneSet = frameOf(16, 16, 4, 4, 4);
    oneSet.parameterSets.pop_back();
    const Case cases[] = {
        {.name = "largest sides", .frame = frameOf(4096, 4096, 4, 4, 4), .packs = true},
        {.name = "smallest sides", .frame = frameOf(1, 1, 4, 4, 4), .packs = true},
        {.name = "width 4097", .frame = frameOf(4097, 16, 4, 4, 4), .packs = false},
        {.name = "height 4097", .frame = frameOf(16, 4097, 4, 4, 4), .packs = false},
        {.name = "width 0", .frame = frameOf(0, 16, 4, 4, 4), .packs = false},
        {.name = "negative height", .frame = frameOf(16, -1, 4, 4, 4), .packs = false},
        {.name = "three parameter sets", .frame = threeSets, .packs = false},
        {.name = "one parameter set", .frame = oneSet, .packs = false},
        {.name = "empty SPS", .frame = frameOf(16, 16, 0, 4, 4), .packs = false},
        {.name = "empty PPS", .frame = frameOf(16, 16, 4, 0, 4), .packs = false},
        {.name = "65535-byte SPS", .frame = frameOf(16, 16, 65535, 4, 4), .packs = true},
        {.name = "65536-byte SPS", .frame = frameOf(16, 16, 65536, 4, 4), .packs = false},
        {.name = "65536-byte PPS", .frame = frameOf(16, 16, 4, 65536, 4), .packs = false},
        {.name = "empty access unit", .frame = frameOf(16, 16, 4, 4, 0), .packs = false},
        {.name = "exactly the payload limit", .frame = frameOf(16, 16, 1, 1, room - 2), .packs = true},
        {.name = "one byte past the limit", .frame = frameOf(16, 16, 1, 1, room - 1), .packs = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.packs) {
            const SharedBytes packed = VideoBinary::encode(c.frame);
            EXPECT_LE(packed.size(), Wire::maxPayload);
            EXPECT_EQ(VideoBinary::decode(packed), c.frame);
        } else {
            EXPECT_EQ(thrownCode([&] { VideoBinary::encode(c.frame); }), Code::malformed);
        }
    }
}

TEST(VideoBinary, DecodeRefusesBadSizesAndHeaders) {
    // A valid 10 + 2 + 1 + 3 byte packing to corrupt one field at a time.
    const Bytes good = testing::bytesOf(
        VideoBinary::encode(VideoFrame{640, 480, {{0xA1, 0xA2}, {0xB1}}, {0xC1, 0xC2, 0xC3}, true}));
    const auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes input;
        Code code;
    };
    Bytes zeroSets(11, 0);
    zeroSets[0] = 1;
    zeroSets[3] = 1;
    zeroSets[5] = 1;
    const Case cases[] = {
        {.name = "10 bytes", .input = Bytes(good.begin(), good.begin() + 10), .code = Code::oversized},
        {.name = "empty", .input = {}, .code = Code::oversized},
        {.name = "over 8 MiB", .input = Bytes(Wire::maxPayload + 1, 1), .code = Code::oversized},
        {.name = "11 bytes with empty parameter sets", .input = zeroSets, .code = Code::malformed},
        {.name = "format 0", .input = with(0, 0), .code = Code::malformed},
        {.name = "format 2", .input = with(0, 2), .code = Code::malformed},
        {.name = "flag 2", .input = with(1, 2), .code = Code::malformed},
        {.name = "width 0",
         .input =
             [&] {
                 Bytes b = with(2, 0);
                 b[3] = 0;
                 return b;
             }(),
         .code = Code::malformed},
        {.name = "width 4097",
         .input =
             [&] {
                 Bytes b = with(2, 0x10);
                 b[3] = 0x01;
                 return b;
             }(),
         .code = Code::malformed},
        {.name = "height 65535",
         .input =
             [&] {
                 Bytes b = with(4, 0xFF);
                 b[5] = 0xFF;
                 return b;
             }(),
         .code = Code::malformed},
        {.name = "SPS length 0", .input = with(7, 0), .code = Code::malformed},
        {.name = "PPS length 0", .input = with(9, 0), .code = Code::malformed},
        {.name = "no access-unit byte", .input = with(7, 5), .code = Code::malformed},
        // 10 + 5 + 1 == 16
        {.name = "parameter sets past the end", .input = with(7, 0xFF), .code = Code::malformed},
        {.name = "PPS length high byte", .input = with(8, 0x80), .code = Code::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownCode([&] { VideoBinary::decode(c.input); }), c.code);
    }
    EXPECT_EQ(VideoBinary::decode(with(7, 4)).avcc, (Bytes{0xC3})); // one byte of access unit is enough
}

TEST(VideoChunks, SplitsAtThePayloadLimitAndReassembles) {
    const Bytes payload = pattern(70000);
    const std::vector<Bytes> chunks = chunksOf(payload, 0x0102030405060708);
    ASSERT_EQ(chunks.size(), 3u);
    const std::uint32_t offsets[] = {0, 32768, 65536};
    const std::size_t sizes[] = {32768, 32768, 4464};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(be::read64(chunks[i], 0), 0x0102030405060708u);
        EXPECT_EQ(be::read32(chunks[i], 8), 70000u);
        EXPECT_EQ(be::read32(chunks[i], 12), offsets[i]);
        EXPECT_EQ(chunks[i].size(), VideoChunks::headerSize + sizes[i]);
    }

    VideoChunkAssembler assembler;
    EXPECT_FALSE(assembler.append(chunks[0]));
    EXPECT_FALSE(assembler.append(chunks[1]));
    EXPECT_EQ(assembler.append(chunks[2]), payload);
    EXPECT_FALSE(assembler.id());
    EXPECT_EQ(assembler.total(), 0u);
    EXPECT_TRUE(assembler.bytes().empty());

    // Ready for the next payload, including one that is exactly one chunk.
    const Bytes single = pattern(VideoChunks::payloadLimit, 9);
    const std::vector<Bytes> one = chunksOf(single, 2);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(assembler.append(one[0]), single);
    EXPECT_EQ(assembler.append(VideoChunks::encode(Bytes{7}, 3, 0)), Bytes{7});
}

TEST(VideoChunks, EncodeRefusesEmptyOversizedPayloadsAndOffsetsOutside) {
    const Bytes payload = pattern(100);
    EXPECT_EQ(thrownCode([&] { VideoChunks::encode(payload, 1, 100); }), Code::malformed);
    EXPECT_EQ(thrownCode([&] { VideoChunks::encode(payload, 1, -1); }), Code::malformed);
    EXPECT_EQ(thrownCode([&] { VideoChunks::encode({}, 1, 0); }), Code::malformed);
    const Bytes tooLarge(Wire::maxPayload + 1, 0);
    EXPECT_EQ(thrownCode([&] { VideoChunks::encode(tooLarge, 1, 0); }), Code::malformed);
    EXPECT_EQ(VideoChunks::encode(payload, 1, 99).size(), VideoChunks::headerSize + 1);
}

TEST(VideoChunkAssembler, RefusesBadChunksFromIdleAndStaysIdle) {
    struct Case {
        const char* name;
        Bytes chunk;
        Code code;
    };
    const Case cases[] = {
        {.name = "header only", .chunk = rawChunk(1, 10, 0, 0), .code = Code::malformed},
        {.name = "longer than a chunk",
         .chunk = rawChunk(1, 0x800000, 0, VideoChunks::payloadLimit + 1),
         .code = Code::malformed},
        {.name = "first offset not 0", .chunk = rawChunk(1, 70000, 32768, 32768), .code = Code::malformed},
        {.name = "data past the total", .chunk = rawChunk(1, 5, 0, 10), .code = Code::malformed},
        {.name = "total 0", .chunk = rawChunk(1, 0, 0, 1), .code = Code::oversized},
        {.name = "total 0x800001", .chunk = rawChunk(1, 0x800001, 0, 1), .code = Code::oversized},
        {.name = "total 0xFFFFFFFF", .chunk = rawChunk(1, 0xFFFFFFFF, 0, 1), .code = Code::oversized},
    };
    VideoChunkAssembler assembler;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownCode([&] { assembler.append(c.chunk); }), c.code);
        EXPECT_FALSE(assembler.id());
        EXPECT_EQ(assembler.total(), 0u);
        EXPECT_TRUE(assembler.bytes().empty());
    }
    // None of the refusals left anything behind: a payload still starts.
    const Bytes payload = pattern(40000);
    const auto chunks = chunksOf(payload, 5);
    EXPECT_FALSE(assembler.append(chunks[0]));
    EXPECT_EQ(assembler.append(chunks[1]), payload);
}

TEST(VideoChunkAssembler, ARefusedChunkMidPayloadLeavesThePayloadUnderWay) {
    const Bytes payload = pattern(70000);
    const auto chunks = chunksOf(payload, 42);
    struct Case {
        const char* name;
        Bytes chunk;
        Code code;
    };
    const Case cases[] = {
        {.name = "repeated chunk", .chunk = chunks[0], .code = Code::malformed},
        {.name = "skipped chunk", .chunk = chunks[2], .code = Code::malformed},
        {.name = "new id", .chunk = rawChunk(43, 70000, 32768, 32768), .code = Code::malformed},
        {.name = "new payload from 0", .chunk = rawChunk(43, 500, 0, 500), .code = Code::malformed},
        {.name = "other total", .chunk = rawChunk(42, 70001, 32768, 32768), .code = Code::malformed},
        {.name = "total 0x800001", .chunk = rawChunk(42, 0x800001, 32768, 1), .code = Code::oversized},
    };
    VideoChunkAssembler assembler;
    ASSERT_FALSE(assembler.append(chunks[0]));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = assembler.bytes();
        EXPECT_EQ(thrownCode([&] { assembler.append(c.chunk); }), c.code);
        EXPECT_EQ(assembler.id(), 42u);
        EXPECT_EQ(assembler.total(), 70000u);
        EXPECT_EQ(assembler.bytes(), before);
    }
    EXPECT_FALSE(assembler.append(chunks[1]));
    EXPECT_EQ(assembler.append(chunks[2]), payload);
}

TEST(VideoChunkAssembler, LastChunkMayNotRunPastTheTotal) {
    // 40000 bytes: after 32768, only 7232 remain.
    VideoChunkAssembler assembler;
    ASSERT_FALSE(assembler.append(rawChunk(7, 40000, 0, 32768)));
    EXPECT_EQ(thrownCode([&] { assembler.append(rawChunk(7, 40000, 32768, 7233)); }), Code::malformed);
    EXPECT_EQ(assembler.bytes().size(), 32768u);
    EXPECT_TRUE(assembler.append(rawChunk(7, 40000, 32768, 7232)));
}

} // namespace
} // namespace halvorine
