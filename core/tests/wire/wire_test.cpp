#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/wire.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace halvorine {
namespace {

using Code = ProtocolError::Code;
using testing::bytesOf;
using testing::owned;
using testing::OwnedFrame;
using testing::thrownCode;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(Wire, EmptyPayloadIsFiveBytes) {
    EXPECT_EQ(Wire::encode(Wire::Kind::ping, {}), (Bytes{4, 0, 0, 0, 0}));
}

TEST(Wire, KindsAreNumberedFromOneToTwentyThree) {
    EXPECT_EQ(Wire::rawValue(Wire::Kind::hello), 1);
    EXPECT_EQ(Wire::rawValue(Wire::Kind::videoChunk), 20);
    EXPECT_EQ(Wire::rawValue(Wire::Kind::videoFeedback), 23);
    EXPECT_FALSE(Wire::kindFromRaw(0));
    EXPECT_FALSE(Wire::kindFromRaw(24));
    EXPECT_FALSE(Wire::kindFromRaw(255));
    for (std::uint8_t raw = 1; raw <= 23; ++raw) {
        ASSERT_TRUE(Wire::kindFromRaw(raw));
        EXPECT_EQ(Wire::rawValue(*Wire::kindFromRaw(raw)), raw);
    }
}

TEST(Wire, MaximumPayloadFramesAndParsesOneMoreIsRefusedByBothSides) {
    Bytes payload(Wire::maxPayload, 0xAB);
    const Bytes framed = Wire::encode(Wire::Kind::videoBinaryChunk, payload);
    ASSERT_EQ(framed.size(), Wire::maxPayload + 5);
    EXPECT_EQ((Bytes{framed.begin(), framed.begin() + 5}), (Bytes{21, 0x00, 0x80, 0x00, 0x00}));

    FrameParser parser;
    auto frames = parser.append(framed);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(bytesOf(frames[0].payload), payload);

    payload.push_back(0);
    EXPECT_EQ(thrownCode([&] { Wire::encode(Wire::Kind::video, payload); }), Code::oversized);
    FrameParser refusing;
    EXPECT_EQ(thrownCode([&] { refusing.append(Bytes{3, 0x00, 0x80, 0x00, 0x01}); }), Code::oversized);
}

TEST(FrameParser, BadHeadersThrowAsSoonAsTheHeaderIsIn) {
    struct Case {
        const char* name;
        Bytes header;
        Code code;
    };
    const Case cases[] = {
        {.name = "all-ones length", .header = {3, 0xFF, 0xFF, 0xFF, 0xFF}, .code = Code::oversized},
        {.name = "kind 0", .header = {0, 0, 0, 0, 1}, .code = Code::unknownKind},
        {.name = "kind 24", .header = {24, 0, 0, 0, 0}, .code = Code::unknownKind},
        {.name = "kind 255 with a too-large length",
         .header = {255, 0xFF, 0xFF, 0xFF, 0xFF},
         .code = Code::unknownKind},
        {.name = "kind 0 with a too-large length",
         .header = {0, 0x00, 0x80, 0x00, 0x01},
         .code = Code::unknownKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameParser parser;
        EXPECT_TRUE(parser.append(ByteView(c.header).first(4)).empty());
        EXPECT_EQ(thrownCode([&] { parser.append(ByteView(c.header).subspan(4)); }), c.code);
        // It cannot resynchronise: the bad header stays and throws again.
        EXPECT_EQ(bytesOf(parser.buffer()), c.header);
        EXPECT_EQ(thrownCode([&] { parser.append(text("more")); }), c.code);
    }
}

TEST(FrameParser, AnySplitGivesTheSameFrames) {
    const Bytes stream =
        concat({Wire::encode(Wire::Kind::hello, text(R"({"version":6,"role":"host"})")),
                Wire::encode(Wire::Kind::ping, {}), Wire::encode(Wire::Kind::audio, Bytes(300, 7)),
                Wire::encode(Wire::Kind::requestKeyframe, {})});
    FrameParser whole;
    const auto expected = owned(whole.append(stream));
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_TRUE(whole.buffer().empty());

    for (std::size_t a = 0; a <= stream.size(); ++a) {
        for (std::size_t b = a; b <= stream.size(); b += 7) {
            FrameParser parser;
            std::vector<OwnedFrame> got;
            for (auto [from, to] : {std::pair{std::size_t{0}, a}, {a, b}, {b, stream.size()}}) {
                const auto frames = owned(parser.append(ByteView(stream).subspan(from, to - from)));
                got.insert(got.end(), frames.begin(), frames.end());
            }
            ASSERT_EQ(got, expected) << "split at " << a << " and " << b;
        }
    }
}

TEST(FrameParser, ReturnsWholeFramesAndKeepsTheHalfOne) {
    const Bytes fourth = Wire::encode(Wire::Kind::input, text("{}"));
    const Bytes first =
        concat({Wire::encode(Wire::Kind::ping, {}), Wire::encode(Wire::Kind::power, text("\"off\"")),
                Wire::encode(Wire::Kind::ping, {})});
    FrameParser parser;
    EXPECT_TRUE(parser.append(Bytes{4, 0, 0, 0}).empty()); // fewer than 5 bytes: nothing, no error
    auto frames = owned(parser.append(concat({Bytes{0}, first, Bytes(fourth.begin(), fourth.begin() + 3)})));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].kind, Wire::Kind::power);
    EXPECT_EQ(frames[2].payload, text("\"off\""));
    EXPECT_EQ(bytesOf(parser.buffer()), Bytes(fourth.begin(), fourth.begin() + 3));
    frames = owned(parser.append(ByteView(fourth).subspan(3)));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (OwnedFrame{Wire::Kind::input, text("{}")}));
}

TEST(FrameParser, GoodFramesBeforeABadKindAreDiscardedWithTheError) {
    const Bytes good =
        concat({Wire::encode(Wire::Kind::ping, {}), Wire::encode(Wire::Kind::hello, text("x"))});
    FrameParser parser;
    EXPECT_EQ(thrownCode([&] { parser.append(concat({good, Bytes{99, 0, 0, 0, 0}})); }), Code::unknownKind);
    // The completed frames' bytes have left the buffer all the same.
    EXPECT_EQ(bytesOf(parser.buffer()), (Bytes{99, 0, 0, 0, 0}));
}

TEST(FrameParser, ManySmallFramesInOneCall) {
    Bytes stream;
    for (int i = 0; i < 50000; ++i) {
        const Bytes f = Wire::encode(Wire::Kind::ping, {});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    FrameParser parser;
    EXPECT_EQ(parser.append(stream).size(), 50000u);
    EXPECT_TRUE(parser.buffer().empty());
}

// Bytes received straight into the parser's buffer become frames where they
// lie; a frame kept from it stays intact however much arrives after it, and
// a frame larger than one buffer gets one of its own.
TEST(FrameParser, FramesLieWhereTheyWereReceivedAndKeptOnesStayIntact) {
    FrameParser parser;

    const Bytes first = testing::pattern(1000, 1);
    std::span<std::uint8_t> into = parser.space();
    const Bytes framed = Wire::encode(Wire::Kind::audio, first);
    std::copy(framed.begin(), framed.end(), into.begin());
    auto frames = parser.received(framed.size());
    ASSERT_EQ(frames.size(), 1u);
    const SharedBytes kept = parser.keep(frames[0]);
    EXPECT_EQ(kept.data(), into.data() + Wire::headerSize);

    // Far more than a buffer holds, in pieces that split frames anywhere,
    // with two frames larger than a whole buffer among them. The second,
    // coming after a large one, is received where it stays: its first byte
    // lies where it was written.
    Bytes stream;
    std::vector<OwnedFrame> expected;
    std::size_t secondLargeStart = 0;
    for (std::size_t i = 0; i < 40; ++i) {
        const bool large = i == 20 || i == 21;
        const std::size_t size = large ? FrameParser::bufferSize * 2 + 3 : 30000 + i * 997;
        expected.push_back({Wire::Kind::videoChunk, testing::pattern(size, static_cast<std::uint8_t>(i))});
        const Bytes f = Wire::encode(Wire::Kind::videoChunk, expected.back().payload);
        if (i == 21) {
            secondLargeStart = stream.size() + Wire::headerSize;
        }
        stream.insert(stream.end(), f.begin(), f.end());
    }
    std::vector<OwnedFrame> got;
    const std::uint8_t* secondLargeWritten = nullptr;
    for (std::size_t at = 0; at < stream.size();) {
        into = parser.space();
        const std::size_t n = std::min({into.size(), stream.size() - at, std::size_t{70001}});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
        if (secondLargeStart >= at && secondLargeStart < at + n) {
            secondLargeWritten = into.data() + (secondLargeStart - at);
        }
        at += n;
        for (const Frame& f : parser.received(n)) {
            EXPECT_EQ(parser.keep(f).data(), f.payload.data());
            if (got.size() == 21) {
                EXPECT_EQ(f.payload.data(), secondLargeWritten);
            }
            got.push_back({f.kind, bytesOf(f.payload)});
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(parser.buffer().empty());
    EXPECT_EQ(kept, first);
}

} // namespace
} // namespace halvorine
