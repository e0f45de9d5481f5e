// What the hot paths allocate, counted by this binary's own operator new:
// sending one frame to several phones allocates nothing in proportion to
// the frame for any phone, and splitting a burst of frames allocates
// nothing per frame.
#include "allocation/counting_allocator.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/hello.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::AllocationCount;
using testing::CountAllocations;
using testing::TestPhone;

// A frame as the encoder hands it over: laid out in its packed form.
VideoFrame encodedFrame(std::size_t accessUnit, bool keyframe) {
    Bytes avcc = testing::pattern(accessUnit, 3);
    avcc[0] = avcc[1] = avcc[2] = 0;
    return VideoBinary::decode(VideoBinary::encode(
        VideoFrame{1920, 1080, {Bytes{0x67, 0x64, 0, 0x28}, Bytes{0x68, 0xee}}, avcc, keyframe}));
}

// The registry with `phones` admitted phones, each reading `form`; the
// host's side of each connection then only completes writes.
class Fanout {
  public:
    Fanout(int phones, Peer::VideoForm form) {
        sessions->updateVideoQuality(VideoQuality::sharp, false);
        for (int i = 1; i <= phones; ++i) {
            auto host = std::make_shared<FakeConnection>(context.makeExecutor());
            auto phoneSide = std::make_shared<FakeConnection>(context.makeExecutor());
            FakeConnection::link(host, phoneSide);
            sessions->accept(host);
            hosts.push_back(host);
            this->phones.push_back(std::make_unique<TestPhone>(phoneSide, engine, testing::credential(i)));
            context.runPending();
            this->phones.back()->peer->send(
                Wire::Kind::viewingQuality,
                ViewingPreferences{.quality = VideoQuality::sharp,
                                   .chunkedVideo = form != Peer::VideoForm::jsonWhole,
                                   .audioEnabled = false,
                                   .usesDefault = false,
                                   .binaryVideo = form == Peer::VideoForm::binaryChunked});
            context.runPending();
        }
        for (const auto& host : hosts) {
            host->discardWrites();
        }
    }
    ~Fanout() {
        sessions.reset();
        phones.clear();
        context.runPending();
    }

    // One frame to every phone, until every phone's peer is done with it.
    void broadcast(const VideoFrame& frame) {
        sessions->broadcast(frame);
        context.advance(50ms); // chunks are paced
    }

    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<HostSessions> sessions =
        HostSessions::create(HostRegistration(testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C"),
                                              {testing::credential(1), testing::credential(2)}),
                             engine);
    std::vector<std::shared_ptr<FakeConnection>> hosts;
    std::vector<std::unique_ptr<TestPhone>> phones;
};

TEST(Allocations, OneFrameToTwoPhonesCostsNoPhoneACopyOfIt) {
    struct Case {
        const char* name;
        Peer::VideoForm form;
    };
    const Case cases[] = {
        {.name = "binary in chunks", .form = Peer::VideoForm::binaryChunked},
        {.name = "JSON in chunks", .form = Peer::VideoForm::jsonChunked},
        {.name = "JSON whole", .form = Peer::VideoForm::jsonWhole},
    };
    const std::size_t accessUnit = 300'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measure = [&](int phones) {
            Fanout fanout(phones, c.form);
            // The first frame fills the queues and pools once.
            fanout.broadcast(encodedFrame(accessUnit, true));
            const VideoFrame frame = encodedFrame(accessUnit, false);
            const CountAllocations counting;
            fanout.broadcast(frame);
            return counting.count();
        };
        const AllocationCount one = measure(1);
        const AllocationCount two = measure(2);
        // The second phone costs a few small records (headers, completions,
        // queue entries), never a buffer the size of the frame.
        EXPECT_LT(two.bytes - std::min(two.bytes, one.bytes), accessUnit / 10);
        EXPECT_LT(two.largest, c.form == Peer::VideoForm::binaryChunked ? accessUnit / 10 : SIZE_MAX);
        EXPECT_EQ(two.largest, one.largest);
        if (c.form == Peer::VideoForm::binaryChunked) {
            // The packed form is the frame's own buffer: nothing of its size
            // is made at all.
            EXPECT_LT(two.bytes, accessUnit / 10);
        }
    }
}

// A burst of small frames, received in pieces the size of one receive:
// once the parser's pool and frame list are filled, splitting allocates
// only when it moves on to another buffer of its pool, never per frame.
TEST(Allocations, SplittingABurstAllocatesNothingPerFrame) {
    Bytes burst;
    const std::size_t frames = 20'000;
    for (std::size_t i = 0; i < frames; ++i) {
        const Bytes f = Wire::encode(Wire::Kind::input, testing::pattern(40, static_cast<std::uint8_t>(i)));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    FrameParser parser;
    const auto receive = [&parser](ByteView bytes) {
        std::size_t split = 0;
        while (!bytes.empty()) {
            const std::span<std::uint8_t> room = parser.space();
            const std::size_t n = std::min({room.size(), bytes.size(), Peer::maxReceive});
            std::copy_n(bytes.begin(), n, room.begin());
            bytes = bytes.subspan(n);
            split += parser.received(n).size();
        }
        return split;
    };
    // The pool fills over the first bursts.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(receive(burst), frames);
    }

    const CountAllocations counting;
    ASSERT_EQ(receive(burst), frames);
    const AllocationCount count = counting.count();
    // One small record per buffer taken from the pool.
    EXPECT_LE(count.calls, burst.size() / (FrameParser::bufferSize / 2) + 2);
    EXPECT_LT(count.bytes, 1024u);
}

// The same burst through a peer, which hands each frame to the engine
// thread as shared bytes of the receive buffer: a few allocations per
// receive, none per frame.
TEST(Allocations, APeerHandsABurstOverWithoutAllocatingPerFrame) {
    ManualContext context;
    auto connection = std::make_shared<FakeConnection>(context.makeExecutor());
    auto peer = Peer::create(connection, Peer::Role::host, context.makeExecutor());
    std::size_t delivered = 0;
    peer->onFrame = [&delivered](Wire::Kind, const SharedBytes&) { ++delivered; };
    peer->start();
    connection->completeWritesAtOnce(true);
    connection->becomeReady();
    connection->deliver(Wire::encode(Wire::Kind::hello, json::encode(Hello("client"))));
    context.runPending();

    const std::size_t frames = 1000;
    Bytes burst;
    for (std::size_t i = 0; i < frames; ++i) {
        const Bytes f = Wire::encode(Wire::Kind::input, testing::pattern(40, static_cast<std::uint8_t>(i)));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    // Warms the parser's buffers and lists: the first buffer is a small
    // one, the second burst moves on to full-size ones.
    for (int i = 0; i < 2; ++i) {
        connection->deliver(burst);
        context.runPending();
    }
    ASSERT_EQ(delivered, 2 * frames);

    const CountAllocations counting;
    connection->deliver(burst);
    context.runPending();
    const AllocationCount count = counting.count();
    ASSERT_EQ(delivered, 3 * frames);
    // The fake connection's own copy of the burst, the event list, its
    // task and the next receive: a handful, whatever the number of frames.
    EXPECT_LT(count.calls, 30u);
    peer->cancel();
    context.runPending();
}

} // namespace
} // namespace halvorine
