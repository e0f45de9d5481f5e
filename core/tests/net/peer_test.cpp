// The peer driven through the in-memory connection and the manual clock:
// every limit and every ordering rule without sockets or sleeping.
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/hello.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "test_support.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using Kind = Wire::Kind;
using Role = Peer::Role;

const std::string damaged = "Incompatible protocol or damaged data.";
const std::string tooSlow = "The connection is too slow. Reconnect and try again.";
const std::string sizeLimit = "Message exceeds the size limit.";

Bytes frame(Kind kind, ByteView payload = {}) {
    return Wire::encode(kind, payload);
}

Bytes helloFrame(std::string_view role, int version = Wire::version) {
    return frame(Kind::hello, json::encode(Hello(version, std::string(role))));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

using testing::pattern;

// The hello text a peer of `role` accepts.
std::string partnerOf(Role role) {
    switch (role) {
    case Role::host:
        return "client";
    case Role::client:
        return "host";
    case Role::pairHost:
        return "pairClient";
    case Role::pairClient:
        return "pairHost";
    }
    return {};
}

// The engine thread's executor, counting the tasks posted to it.
class CountingExecutor final : public Executor {
  public:
    explicit CountingExecutor(std::shared_ptr<Executor> inner) : inner(std::move(inner)) {}
    void post(Task task) override {
        ++posts;
        if (onPost) {
            onPost();
        }
        inner->post(std::move(task));
    }
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override {
        return inner->postAt(when, std::move(task));
    }
    Clock::time_point now() const override { return inner->now(); }

    const std::shared_ptr<Executor> inner;
    int posts = 0;
    std::function<void()> onPost;
};

// One peer on a fake connection and a manual clock, with a log of what it
// reported. Tables make one per row.
class PeerRig {
  public:
    ManualContext context;
    std::shared_ptr<Executor> queue = context.makeExecutor();
    std::shared_ptr<CountingExecutor> events = std::make_shared<CountingExecutor>(context.makeExecutor());
    std::shared_ptr<FakeConnection> connection = std::make_shared<FakeConnection>(queue);
    std::shared_ptr<Peer> peer;
    // "ready", "frame <raw kind> <size>", "close <reason>", in delivery order.
    std::vector<std::string> log;
    std::vector<Bytes> framePayloads;
    // Completions, by label, in the order they ran.
    std::vector<std::string> completed;

    void make(Role role = Role::host) {
        peer = Peer::create(connection, role, events);
        peer->onReady = [this] {
            EXPECT_EQ(context.current(), events->inner.get());
            log.push_back("ready");
        };
        peer->onFrame = [this](Kind kind, const SharedBytes& payload) {
            EXPECT_EQ(context.current(), events->inner.get());
            log.push_back("frame " + std::to_string(Wire::rawValue(kind)) + " " +
                          std::to_string(payload.size()));
            framePayloads.push_back(testing::bytesOf(payload));
        };
        peer->onClose = [this](const std::string& reason) {
            EXPECT_EQ(context.current(), events->inner.get());
            log.push_back("close " + reason);
        };
    }

    // Started and ready: this end's hello is written, the other's not yet in.
    void startReady(Role role = Role::host) {
        make(role);
        peer->start();
        connection->completeWritesAtOnce(true);
        connection->becomeReady();
        context.runPending();
    }

    // Both hellos exchanged.
    void open(Role role = Role::host) {
        startReady(role);
        connection->deliver(helloFrame(partnerOf(role)));
        context.runPending();
        ASSERT_EQ(log, std::vector<std::string>{"ready"});
        log.clear();
    }

    Peer::Completion mark(std::string label) {
        return [this, label] { completed.push_back(label); };
    }

    std::vector<testing::OwnedFrame> writtenFrames() const {
        return testing::splitFrames(connection->written());
    }

    std::vector<Kind> writtenKinds() const {
        std::vector<Kind> out;
        for (const auto& f : writtenFrames()) {
            out.push_back(f.kind);
        }
        return out;
    }

    static std::string closeText(const std::string& key) { return "close " + L(key); }
};

class PeerTest : public ::testing::Test, public PeerRig {};

TEST_F(PeerTest, WritesItsHelloWhenReadyAndReportsReadyOnTheOtherSidesHello) {
    make(Role::client);
    peer->start();
    context.runPending();
    EXPECT_TRUE(connection->started());
    EXPECT_TRUE(connection->written().empty());

    connection->becomeReady();
    context.runPending();
    const auto frames = writtenFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, Kind::hello);
    EXPECT_EQ(json::decode<Hello>(frames[0].payload), Hello(6, "client"));
    // At least one TLS record's worth at a time, never more than the bound.
    EXPECT_GE(connection->lastReceiveMaximum(), 16u * 1024);
    EXPECT_LE(connection->lastReceiveMaximum(), Peer::maxReceive);
    EXPECT_TRUE(log.empty());

    connection->deliver(helloFrame("host"));
    context.runPending();
    EXPECT_EQ(log, std::vector<std::string>{"ready"});
}

TEST_F(PeerTest, UnacceptableFirstMessagesCloseWithoutReady) {
    struct Case {
        const char* name;
        Role role;
        Bytes bytes;
    };
    const Case cases[] = {
        {.name = "input first",
         .role = Role::host,
         .bytes = frame(Kind::input, json::encode(std::string("x")))},
        {.name = "ping first", .role = Role::host, .bytes = frame(Kind::ping)},
        {.name = "version 5", .role = Role::host, .bytes = helloFrame("client", 5)},
        {.name = "version 7", .role = Role::host, .bytes = helloFrame("client", 7)},
        {.name = "not JSON", .role = Role::host, .bytes = frame(Kind::hello, asBytes("{version"))},
        {.name = "role missing",
         .role = Role::host,
         .bytes = frame(Kind::hello, asBytes(R"({"version":6})"))},
        {.name = "pairClient to host", .role = Role::host, .bytes = helloFrame("pairClient")},
        {.name = "host to host", .role = Role::host, .bytes = helloFrame("host")},
        {.name = "client to pairHost", .role = Role::pairHost, .bytes = helloFrame("client")},
        {.name = "unknown role", .role = Role::client, .bytes = helloFrame("observer")},
        {.name = "role in another case", .role = Role::client, .bytes = helloFrame("Host")},
        {.name = "bad kind byte", .role = Role::host, .bytes = Bytes{0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        rig.startReady(c.role);
        rig.connection->deliver(concat({c.bytes, frame(Kind::input)}));
        rig.context.runPending();
        EXPECT_EQ(rig.log, std::vector<std::string>{closeText(damaged)});
        EXPECT_TRUE(rig.connection->cancelled());
    }
}

// A hello is read before anything else, on either listener: nesting and
// size are judged before it is parsed, so a stranger's megabytes cost
// nothing. Unknown keys and white space within the bounds are still a hello.
TEST_F(PeerTest, AHelloBeyondTheDepthOrSizeLimitIsRefusedUnread) {
    // A hello whose extra key holds `depth` arrays inside one another, then
    // spaces up to `size` bytes.
    const auto hello = [](Role role, std::size_t depth, std::size_t size) {
        json::Value value = Hello(partnerOf(role)).toJson();
        json::Value inner = json::Value::array();
        for (std::size_t i = 1; i < depth; ++i) {
            inner = json::Value::array({inner});
        }
        value["padding"] = inner;
        std::string text = json::dumpText(value);
        text.resize(std::max(text.size(), size), ' ');
        return frame(Kind::hello, asBytes(text));
    };
    struct Case {
        const char* name;
        Role role;
        std::size_t depth;
        std::size_t size;
        bool ready;
    };
    const std::size_t depth = json::maxDepth - 1; // below the hello's own level
    const Case cases[] = {
        {.name = "at the depth limit", .role = Role::host, .depth = depth, .size = 0, .ready = true},
        {.name = "one level deeper", .role = Role::host, .depth = depth + 1, .size = 0, .ready = false},
        {.name = "at the size limit",
         .role = Role::host,
         .depth = 1,
         .size = Hello::maxEncodedSize,
         .ready = true},
        {.name = "a byte larger",
         .role = Role::host,
         .depth = 1,
         .size = Hello::maxEncodedSize + 1,
         .ready = false},
        {.name = "pairing, at the depth limit",
         .role = Role::pairHost,
         .depth = depth,
         .size = 0,
         .ready = true},
        {.name = "pairing, one level deeper",
         .role = Role::pairHost,
         .depth = depth + 1,
         .size = 0,
         .ready = false},
        {.name = "pairing, a byte larger",
         .role = Role::pairHost,
         .depth = 1,
         .size = Hello::maxEncodedSize + 1,
         .ready = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        rig.startReady(c.role);
        rig.connection->deliver(hello(c.role, c.depth, c.size));
        rig.context.runPending();
        EXPECT_EQ(rig.log, std::vector<std::string>{c.ready ? "ready" : closeText(damaged)});
    }
}

TEST_F(PeerTest, EveryRoleSaysItsNameAndMeetsItsPartner) {
    struct Case {
        Role mine;
        const char* own;
        const char* theirs;
    };
    const Case cases[] = {
        {.mine = Role::host, .own = "host", .theirs = "client"},
        {.mine = Role::client, .own = "client", .theirs = "host"},
        {.mine = Role::pairHost, .own = "pairHost", .theirs = "pairClient"},
        {.mine = Role::pairClient, .own = "pairClient", .theirs = "pairHost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        PeerRig rig;
        rig.startReady(c.mine);
        const auto hello = rig.writtenFrames();
        ASSERT_EQ(hello.size(), 1u);
        EXPECT_EQ(json::decode<Hello>(hello[0].payload), Hello(Wire::version, c.own));
        rig.connection->deliver(helloFrame(c.theirs));
        rig.context.runPending();
        EXPECT_EQ(rig.log, std::vector<std::string>{"ready"});
    }
}

TEST_F(PeerTest, HelloAndFurtherFramesInOneReadArriveInOrderWithoutPings) {
    startReady();
    connection->deliver(concat({helloFrame("client"), frame(Kind::ping), frame(Kind::requestKeyframe),
                                frame(Kind::power, json::encode(std::string("off"))), helloFrame("client")}));
    context.runPending();
    const auto helloSize = std::to_string(json::encode(Hello("client")).size());
    EXPECT_EQ(log, (std::vector<std::string>{"ready", "frame 14 0", "frame 13 5", "frame 1 " + helloSize}));
    // Everything one read brought goes over to the engine thread at once.
    EXPECT_EQ(events->posts, 1);
}

TEST_F(PeerTest, FramesBeforeABadOneInTheSameReadAreDeliveredFirst) {
    startReady();
    // The owner hears of the close before the connection starts closing.
    std::vector<bool> cancelledWhenPosted;
    events->onPost = [&] { cancelledWhenPosted.push_back(connection->cancelled()); };
    connection->deliver(concat({helloFrame("client"), frame(Kind::requestKeyframe),
                                frame(Kind::videoChunk, VideoChunks::encode(pattern(10), 1, 0)),
                                frame(Kind::requestKeyframe)}));
    context.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"ready", "frame 14 0", closeText(damaged)}));
    EXPECT_EQ(cancelledWhenPosted, std::vector<bool>{false});
}

TEST_F(PeerTest, ClosesAtTheFirstTickWhenNothingArrives) {
    make();
    peer->start();
    context.runPending();
    context.advance(4999ms);
    EXPECT_TRUE(log.empty());
    context.advance(1ms);
    EXPECT_EQ(log, std::vector<std::string>{
                       closeText("Device authentication failed. Check the pairing key and address.")});
    EXPECT_TRUE(connection->cancelled());
}

TEST_F(PeerTest, AnyBytesCountAsLifeBeforeTheHello) {
    startReady();
    context.advance(1s);
    const Bytes hello = helloFrame("client");
    connection->deliver(Bytes(hello.begin(), hello.begin() + 3));
    context.advance(4s); // first tick: exactly 4 s since the last bytes
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(writtenKinds(), std::vector<Kind>{Kind::hello}); // no ping before the hello
    context.advance(5s);                                       // second tick: 9 s of silence
    EXPECT_EQ(log, std::vector<std::string>{
                       closeText("Device authentication failed. Check the pairing key and address.")});
}

// Any byte is a sign of life, so the hello also has a deadline of its own
// from its first byte: trickled a byte at a time it would hold the
// connection for ever.
TEST_F(PeerTest, TheHelloIsWholeWithinEightSecondsOfItsFirstByte) {
    struct Case {
        const char* name;
        // When each of the hello's bytes after the first comes, counted from
        // the first.
        std::function<std::chrono::milliseconds(std::size_t index, std::size_t size)> at;
        bool ready;
    };
    // The bytes between the first and the last come together, half-way,
    // so the idle limit never ends the connection first.
    const auto lastAt = [](std::chrono::milliseconds last) {
        return [last](std::size_t index, std::size_t size) { return index + 1 == size ? last : last / 2; };
    };
    const Case cases[] = {
        {.name = "the last byte at 7.9 s", .at = lastAt(std::chrono::milliseconds(7900)), .ready = true},
        {.name = "the last byte at 8 s", .at = lastAt(std::chrono::milliseconds(8000)), .ready = false},
        {.name = "a byte every 3 s",
         .at = [](std::size_t index, std::size_t) { return std::chrono::milliseconds(3000 * index); },
         .ready = false},
    };
    const std::string refused = closeText("Device authentication failed. Check the pairing key and address.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        rig.startReady();
        const Bytes hello = helloFrame("client");
        rig.connection->deliver(Bytes(hello.begin(), hello.begin() + 1));
        rig.context.runPending();
        std::chrono::milliseconds now{0};
        for (std::size_t i = 1; i < hello.size() && rig.log.empty(); ++i) {
            const auto at = c.at(i, hello.size());
            if (at > now) {
                rig.context.advance(at - now);
                now = at;
            }
            if (rig.log.empty()) {
                rig.connection->deliver(Bytes{hello[i]});
                rig.context.runPending();
            }
        }
        rig.context.advance(std::chrono::milliseconds(8100) - std::min(now, std::chrono::milliseconds(8100)));
        EXPECT_EQ(rig.log, std::vector<std::string>{c.ready ? "ready" : refused});
    }
}

TEST_F(PeerTest, SilenceAfterTheHelloTimesOutBetweenTwentyAndTwentyFiveSeconds) {
    // Ticks fall 5 s apart from the start, when the hello came.
    open();
    context.advance(24s); // the tick at 20 s finds exactly 20 s of silence
    EXPECT_TRUE(log.empty());
    context.advance(1s); // the tick at 25 s finds 25 s
    EXPECT_EQ(log, std::vector<std::string>{closeText("Connection timed out.")});
    EXPECT_TRUE(connection->cancelled());
}

TEST_F(PeerTest, PingsFlowEveryFiveSecondsAfterTheHelloAndKeepItOpen) {
    startReady();
    context.advance(3s);
    connection->deliver(helloFrame("client"));
    EXPECT_EQ(writtenKinds(), std::vector<Kind>{Kind::hello});
    for (int i = 0; i < 12; ++i) { // ticks at 5, 10, ... 60 s
        connection->deliver(frame(Kind::ping));
        context.advance(5s);
    }
    EXPECT_EQ(log, std::vector<std::string>{"ready"});
    const auto kinds = writtenKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::ping), 12);
}

TEST_F(PeerTest, SendBeforeTheHelloIsDroppedButCompleted) {
    startReady();
    peer->send(Kind::session, std::string("x"), mark("session"));
    peer->requestKeyframe();
    peer->sendVideoPayload(pattern(100), Peer::VideoForm::binaryChunked, mark("video"));
    peer->sendVideoPayload(pattern(100), Peer::VideoForm::jsonWhole, mark("plain video"));
    context.runPending();
    EXPECT_EQ(writtenKinds(), std::vector<Kind>{Kind::hello});
    EXPECT_EQ(completed, (std::vector<std::string>{"session", "video", "plain video"}));
}

TEST_F(PeerTest, CompletionRunsOnceAfterTheWriteIsProcessed) {
    open();
    connection->completeWritesAtOnce(false);
    peer->send(Kind::sessionRejected, std::string("no"), mark("a"));
    peer->send(Kind::sessionRejected, std::string("no"), mark("b"));
    context.runPending();
    EXPECT_TRUE(completed.empty());
    connection->completeWrites(1);
    context.runPending();
    EXPECT_EQ(completed, std::vector<std::string>{"a"});
    connection->completeWrites();
    context.runPending();
    EXPECT_EQ(completed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(writtenFrames().back().payload, json::encode(std::string("no")));
}

TEST_F(PeerTest, TooManyOutstandingWritesClose) {
    open();
    connection->completeWritesAtOnce(false);
    int done = 0;
    for (int i = 0; i < Peer::maxPendingWrites; ++i) {
        peer->send(Kind::power, std::string("off"), [&] { ++done; });
    }
    context.runPending();
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(log.empty());
    peer->send(Kind::power, std::string("off"), [&] { ++done; });
    context.runPending();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(log, std::vector<std::string>{closeText(tooSlow)});
    connection->completeWrites(SIZE_MAX, "Operation canceled");
    context.runPending();
    EXPECT_EQ(done, Peer::maxPendingWrites + 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(PeerTest, ConnectionErrorsCloseWithThePlatformText) {
    struct Case {
        const char* name;
        // Both hellos exchanged before the act; else only started.
        bool open;
        std::function<void(ManualContext&, FakeConnection&, Peer&)> act;
        std::string reason;
    };
    const Case cases[] = {
        {.name = "failed before ready",
         .open = false,
         .act = [](ManualContext&, FakeConnection& c, Peer&) { c.fail("Connection refused"); },
         .reason = "Connection refused"},
        {.name = "receive error",
         .open = true,
         .act = [](ManualContext&, FakeConnection& c, Peer&) { c.deliverError("Connection reset by peer"); },
         .reason = "Connection reset by peer"},
        {.name = "end of stream",
         .open = true,
         .act = [](ManualContext&, FakeConnection& c, Peer&) { c.deliverEndOfStream(); },
         .reason = L("The other device disconnected.")},
        {.name = "write error",
         .open = true,
         .act =
             [](ManualContext& m, FakeConnection& c, Peer& p) {
                 c.completeWritesAtOnce(false);
                 p.requestKeyframe();
                 m.runPending();
                 c.completeWrites(1, "Broken pipe");
             },
         .reason = "Broken pipe"},
        {.name = "cancel",
         .open = true,
         .act = [](ManualContext&, FakeConnection&, Peer& p) { p.cancel(); },
         .reason = L("Disconnect")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        if (c.open) {
            rig.open();
        } else {
            rig.make();
            rig.peer->start();
        }
        c.act(rig.context, *rig.connection, *rig.peer);
        rig.context.runPending();
        rig.peer->cancel();
        rig.context.runPending();
        EXPECT_EQ(rig.log, std::vector<std::string>{"close " + c.reason});
    }
}

TEST_F(PeerTest, SendsChunkedVideoOneChunkAtATimeWithAPauseAfterEveryFourth) {
    open();
    connection->completeWritesAtOnce(false);
    const std::size_t before = connection->written().size();
    const SharedBytes payload = pattern(100000);
    peer->sendVideoPayload(payload, Peer::VideoForm::jsonChunked, mark("first"));
    peer->sendVideoPayload(pattern(10), Peer::VideoForm::binaryChunked, mark("second"));
    context.runPending();

    std::vector<std::size_t> sizes;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(connection->outstandingWrites(), 1u) << i;
        EXPECT_TRUE(completed.empty());
        connection->completeWrites(1);
        context.runPending();
    }
    EXPECT_EQ(completed, std::vector<std::string>{"first"});
    // The fifth chunk, of the next frame, waits a millisecond.
    EXPECT_EQ(connection->outstandingWrites(), 0u);
    context.advance(999us);
    EXPECT_EQ(connection->outstandingWrites(), 0u);
    context.advance(1us);
    ASSERT_EQ(connection->outstandingWrites(), 1u);

    const auto frames = writtenFrames();
    Bytes joined;
    for (std::size_t i = before; i < before + 4; ++i) {
        const auto& f = frames[i];
        ASSERT_EQ(f.kind, Kind::videoChunk);
        EXPECT_EQ(be::read64(f.payload, 0), 1u);
        EXPECT_EQ(be::read32(f.payload, 8), 100000u);
        EXPECT_EQ(be::read32(f.payload, 12), joined.size());
        sizes.push_back(f.payload.size() - VideoChunks::headerSize);
        joined.insert(joined.end(), f.payload.begin() + VideoChunks::headerSize, f.payload.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{32768, 32768, 32768, 1696}));
    EXPECT_EQ(joined, payload);
    // Each chunk's data was written from the frame's own buffer, behind
    // its two headers.
    const auto& bodies = connection->sharedBodies();
    ASSERT_GE(bodies.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bodies[i].buffer(), payload.buffer());
        EXPECT_EQ(bodies[i].offset(), i * VideoChunks::payloadLimit);
    }
    EXPECT_EQ(frames[before + 4].kind, Kind::videoBinaryChunk);
    EXPECT_EQ(be::read64(frames[before + 4].payload, 0), 2u);
}

// However frames come, the phone never gets more than four chunks in a
// millisecond: one queued during the pause waits for it, and does not start
// a second pacing beside the first.
TEST_F(PeerTest, AFrameQueuedDuringThePauseWaitsForIt) {
    open();
    connection->completeWritesAtOnce(false);
    peer->sendVideoPayload(pattern(4 * VideoChunks::payloadLimit), Peer::VideoForm::binaryChunked,
                           mark("first"));
    context.runPending();
    for (int i = 0; i < 4; ++i) {
        connection->completeWrites(1);
        context.runPending();
    }
    ASSERT_EQ(completed, std::vector<std::string>{"first"});
    peer->sendVideoPayload(pattern(2 * VideoChunks::payloadLimit), Peer::VideoForm::binaryChunked,
                           mark("second"));
    context.runPending();
    EXPECT_EQ(connection->outstandingWrites(), 0u);
    context.advance(1ms);
    ASSERT_EQ(connection->outstandingWrites(), 1u);
    connection->completeWrites(1);
    context.runPending();
    ASSERT_EQ(connection->outstandingWrites(), 1u);
    connection->completeWrites(1);
    context.runPending();
    EXPECT_EQ(completed, (std::vector<std::string>{"first", "second"}));
}

TEST_F(PeerTest, OtherMessagesGoOutBetweenChunks) {
    open();
    connection->completeWritesAtOnce(false);
    peer->sendVideoPayload(pattern(70000), Peer::VideoForm::binaryChunked, mark("video"));
    context.runPending();
    peer->sendAudio(AudioFrame{1, Bytes(8, 1)}, mark("audio"));
    context.runPending();
    connection->completeWrites();
    context.runPending();
    EXPECT_EQ(writtenKinds(),
              (std::vector<Kind>{Kind::hello, Kind::videoBinaryChunk, Kind::audio, Kind::videoBinaryChunk}));
    EXPECT_EQ(completed, std::vector<std::string>{"audio"});
}

TEST_F(PeerTest, BoundaryMessageFollowsTheFrameBeingSentAndDropsTheRest) {
    open();
    connection->completeWritesAtOnce(false);
    peer->sendVideoPayload(pattern(70000), Peer::VideoForm::binaryChunked, mark("sending"));
    peer->sendVideoPayload(pattern(500), Peer::VideoForm::binaryChunked, mark("queued 1"));
    peer->sendVideoPayload(pattern(600), Peer::VideoForm::binaryChunked, mark("queued 2"));
    context.runPending();
    connection->completeWrites(1); // first chunk of three
    context.runPending();

    peer->sendAtVideoBoundary(Kind::session, std::string("welcome"));
    peer->send(Kind::session, std::string("later"), mark("session"));
    context.runPending();
    EXPECT_EQ(completed, (std::vector<std::string>{"queued 1", "queued 2", "session"}));

    connection->completeWritesAtOnce(true);
    context.advance(10ms);
    EXPECT_EQ(completed, (std::vector<std::string>{"queued 1", "queued 2", "session", "sending"}));
    const auto frames = writtenFrames();
    std::vector<Kind> kinds;
    for (const auto& f : frames) {
        kinds.push_back(f.kind);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::hello, Kind::videoBinaryChunk, Kind::videoBinaryChunk,
                                        Kind::videoBinaryChunk, Kind::session, Kind::session}));
    EXPECT_EQ(frames[4].payload, json::encode(std::string("welcome")));
    EXPECT_EQ(frames[5].payload, json::encode(std::string("later")));
}

TEST_F(PeerTest, BoundaryMessageWithNoFrameBegunGoesAtOnceAndDropsQueuedFrames) {
    open();
    // Four chunks complete the first frame; the pause that follows leaves the
    // next frame queued but not begun.
    peer->sendVideoPayload(pattern(4 * 32768), Peer::VideoForm::jsonChunked, mark("done"));
    peer->sendVideoPayload(pattern(100), Peer::VideoForm::jsonChunked, mark("not begun"));
    context.runPending();
    EXPECT_EQ(completed, std::vector<std::string>{"done"});

    peer->sendAtVideoBoundary(Kind::session, std::string("welcome"));
    context.runPending();
    EXPECT_EQ(completed, (std::vector<std::string>{"done", "not begun"}));
    context.advance(5ms);
    const auto kinds = writtenKinds();
    EXPECT_EQ(kinds.back(), Kind::session);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::videoChunk), 4);
}

TEST_F(PeerTest, SixteenWaitingBoundaryMessagesAreTooMany) {
    open();
    connection->completeWritesAtOnce(false);
    peer->sendVideoPayload(pattern(100), Peer::VideoForm::binaryChunked, mark("video"));
    for (std::size_t i = 0; i < Peer::maxBoundaryMessages; ++i) {
        peer->sendAtVideoBoundary(Kind::session, std::string("w"));
    }
    context.runPending();
    EXPECT_TRUE(log.empty());
    peer->sendAtVideoBoundary(Kind::session, std::string("w"));
    context.runPending();
    EXPECT_EQ(log, std::vector<std::string>{closeText(tooSlow)});
    EXPECT_EQ(completed, std::vector<std::string>{"video"});
}

TEST_F(PeerTest, VideoJobsThatCannotBeSentClose) {
    struct Case {
        const char* name;
        std::size_t queuedBefore;
        std::size_t size;
    };
    const Case cases[] = {
        {.name = "empty", .queuedBefore = 0, .size = 0},
        {.name = "over the payload limit", .queuedBefore = 0, .size = Wire::maxPayload + 1},
        {.name = "fourth job", .queuedBefore = 3, .size = 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        rig.open();
        rig.connection->completeWritesAtOnce(false);
        std::vector<std::string> expected{"refused"};
        for (std::size_t i = 0; i < c.queuedBefore; ++i) {
            rig.peer->sendVideoPayload(pattern(100), Peer::VideoForm::jsonChunked,
                                       rig.mark("queued " + std::to_string(i)));
            expected.push_back("queued " + std::to_string(i));
        }
        rig.peer->sendVideoPayload(Bytes(c.size, 1), Peer::VideoForm::jsonChunked, rig.mark("refused"));
        rig.context.runPending();
        EXPECT_EQ(rig.completed, expected);
        EXPECT_EQ(rig.log, std::vector<std::string>{closeText(sizeLimit)});
    }
}

TEST_F(PeerTest, OversizedUnchunkedVideoCloses) {
    open();
    peer->sendVideoPayload(Bytes(Wire::maxPayload + 1, 0), Peer::VideoForm::jsonWhole, mark("video"));
    context.runPending();
    EXPECT_EQ(completed, std::vector<std::string>{"video"});
    EXPECT_EQ(log, std::vector<std::string>{closeText(sizeLimit)});
    EXPECT_EQ(writtenKinds(), std::vector<Kind>{Kind::hello});
}

TEST_F(PeerTest, ClosingCompletesEveryJobOnceEvenWithAChunkInFlight) {
    open();
    connection->completeWritesAtOnce(false);
    peer->sendVideoPayload(pattern(70000), Peer::VideoForm::binaryChunked, mark("in flight"));
    peer->sendVideoPayload(pattern(10), Peer::VideoForm::binaryChunked, mark("queued"));
    peer->send(Kind::power, std::string("off"), mark("message"));
    context.runPending();
    peer->cancel();
    peer->cancel();
    context.runPending();
    EXPECT_EQ(completed, (std::vector<std::string>{"in flight", "queued"}));
    EXPECT_EQ(log, std::vector<std::string>{closeText("Disconnect")});

    connection->completeWrites(SIZE_MAX, "Operation canceled");
    context.runPending();
    EXPECT_EQ(completed, (std::vector<std::string>{"in flight", "queued", "message"}));

    // Nothing is sent or delivered after the close, and completions still run.
    peer->send(Kind::power, std::string("off"), mark("after"));
    peer->sendVideoPayload(pattern(10), Peer::VideoForm::binaryChunked, mark("video after"));
    peer->sendAtVideoBoundary(Kind::session, std::string("x"));
    connection->deliver(frame(Kind::requestKeyframe));
    context.advance(30s);
    EXPECT_EQ(completed.back(), "video after");
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(PeerTest, FirstCloseReasonWins) {
    open();
    connection->deliverEndOfStream();
    peer->cancel();
    context.runPending();
    peer->cancel();
    context.advance(30s);
    EXPECT_EQ(log, std::vector<std::string>{closeText("The other device disconnected.")});
}

TEST_F(PeerTest, ClientPutsChunkedVideoBackTogether) {
    open(Role::client);
    const Bytes binary = pattern(70000);
    const Bytes json = pattern(40000);
    Bytes stream;
    for (std::size_t offset = 0; offset < binary.size(); offset += VideoChunks::payloadLimit) {
        stream = concat({stream, frame(Kind::videoBinaryChunk, VideoChunks::encode(binary, 9, offset))});
    }
    for (std::size_t offset = 0; offset < json.size(); offset += VideoChunks::payloadLimit) {
        stream = concat({stream, frame(Kind::videoChunk, VideoChunks::encode(json, 10, offset))});
    }
    // Split across reads at an awkward place.
    connection->deliver(Bytes(stream.begin(), stream.begin() + 40000));
    connection->deliver(Bytes(stream.begin() + 40000, stream.end()));
    context.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"frame 22 70000", "frame 3 40000"}));
    ASSERT_EQ(framePayloads.size(), 2u);
    EXPECT_EQ(framePayloads[0], binary);
    EXPECT_EQ(framePayloads[1], json);
}

TEST_F(PeerTest, ChunksThatCannotBeReassembledClose) {
    const Bytes payload = pattern(70000);
    const Bytes first = VideoChunks::encode(payload, 1, 0);
    const Bytes second = VideoChunks::encode(payload, 1, 32768);
    struct Case {
        const char* name;
        Role role;
        Bytes bytes;
    };
    const Case cases[] = {
        {.name = "chunk to a host", .role = Role::host, .bytes = frame(Kind::videoChunk, first)},
        {.name = "chunk to a pairing client",
         .role = Role::pairClient,
         .bytes = frame(Kind::videoBinaryChunk, first)},
        {.name = "other kind mid-payload",
         .role = Role::client,
         .bytes = concat({frame(Kind::videoChunk, first), frame(Kind::videoBinaryChunk, second)})},
        {.name = "second chunk first", .role = Role::client, .bytes = frame(Kind::videoBinaryChunk, second)},
        {.name = "header only",
         .role = Role::client,
         .bytes = frame(Kind::videoBinaryChunk, Bytes(first.begin(), first.begin() + 16))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        rig.open(c.role);
        rig.connection->deliver(c.bytes);
        rig.context.runPending();
        EXPECT_EQ(rig.log, std::vector<std::string>{closeText(damaged)});
    }
}

TEST_F(PeerTest, UnencodableValues) {
    struct Case {
        const char* name;
        std::function<void(Peer&, Peer::Completion)> send;
    };
    const Case cases[] = {
        {.name = "non-finite number",
         .send = [](Peer& p, Peer::Completion c) { p.send(Kind::pointerScale, std::nan(""), std::move(c)); }},
        {.name = "text that is not UTF-8",
         .send =
             [](Peer& p, Peer::Completion c) {
                 p.send(Kind::sessionRejected, std::string("\xff"), std::move(c));
             }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerRig rig;
        rig.open();
        c.send(*rig.peer, rig.mark("send"));
        // Ran at once, on the caller's thread, before any task.
        EXPECT_EQ(rig.completed, std::vector<std::string>{"send"});
        rig.context.runPending();
        EXPECT_EQ(rig.log, std::vector<std::string>{closeText("Could not encode the message.")});
        EXPECT_EQ(rig.writtenKinds(), std::vector<Kind>{Kind::hello});
    }
}

TEST_F(PeerTest, UnencodableBoundaryMessagesAreDroppedQuietly) {
    open();
    connection->completeWritesAtOnce(false);
    peer->sendVideoPayload(pattern(70000), Peer::VideoForm::binaryChunked, mark("sending"));
    peer->sendVideoPayload(pattern(100), Peer::VideoForm::binaryChunked, mark("queued"));
    context.runPending();
    // Nothing happens at all: no close, and the queued frame stays.
    peer->sendAtVideoBoundary(Kind::pointerScale, INFINITY);
    connection->completeWritesAtOnce(true);
    context.advance(10ms);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(completed, (std::vector<std::string>{"sending", "queued"}));
    const auto kinds = writtenKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::pointerScale), 0);
}

TEST_F(PeerTest, AudioFrames) {
    open();
    const AudioFrame good{7, Bytes(16, 3)};
    peer->sendAudio(good, mark("audio"));
    peer->sendMicrophone(good, mark("microphone"));
    peer->sendAudio(AudioFrame{8, Bytes(6, 0)}, mark("invalid"));
    EXPECT_EQ(completed, std::vector<std::string>{"invalid"});
    context.runPending();
    EXPECT_EQ(completed, (std::vector<std::string>{"invalid", "audio", "microphone"}));
    const auto frames = writtenFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1], (testing::OwnedFrame{Kind::audio, good.encoded()}));
    EXPECT_EQ(frames[2], (testing::OwnedFrame{Kind::microphoneAudio, good.encoded()}));
    EXPECT_TRUE(log.empty());
}

TEST_F(PeerTest, EmptyMessagesCarryNoPayloadAtAll) {
    open(Role::pairClient);
    peer->sendEmpty(Kind::pairAck, mark("ack"));
    peer->requestKeyframe();
    context.runPending();
    EXPECT_EQ(completed, std::vector<std::string>{"ack"});
    const auto written = connection->written();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], (Bytes{Wire::rawValue(Kind::pairAck), 0, 0, 0, 0}));
    EXPECT_EQ(written[2], (Bytes{Wire::rawValue(Kind::requestKeyframe), 0, 0, 0, 0}));
}

TEST_F(PeerTest, SessionMessagesQueueBehindABoundaryMessageUpToTheLimit) {
    open();
    connection->completeWritesAtOnce(false);
    peer->sendVideoPayload(pattern(100), Peer::VideoForm::binaryChunked, mark("video"));
    peer->sendAtVideoBoundary(Kind::session, std::string("w"));
    for (std::size_t i = 1; i < Peer::maxBoundaryMessages; ++i) {
        peer->send(Kind::session, std::string("s"), mark("s"));
    }
    context.runPending();
    EXPECT_TRUE(log.empty());
    peer->send(Kind::session, std::string("s"), mark("last"));
    context.runPending();
    // The close completes the video job before the refused message's own
    // completion runs.
    ASSERT_GE(completed.size(), 2u);
    EXPECT_EQ(completed[completed.size() - 2], "video");
    EXPECT_EQ(completed.back(), "last");
    EXPECT_EQ(std::count(completed.begin(), completed.end(), "last"), 1);
    EXPECT_EQ(log, std::vector<std::string>{closeText(tooSlow)});
}

TEST_F(PeerTest, DroppingAPeerCompletesItsJobs) {
    auto conn = std::make_shared<FakeConnection>(queue);
    auto p = Peer::create(conn, Role::host, events);
    p->start();
    conn->completeWritesAtOnce(true);
    conn->becomeReady();
    conn->deliver(helloFrame("client"));
    context.runPending();
    conn->completeWritesAtOnce(false);
    p->sendVideoPayload(pattern(70000), Peer::VideoForm::jsonChunked, mark("in flight"));
    p->sendVideoPayload(pattern(10), Peer::VideoForm::jsonChunked, mark("queued"));
    context.runPending();
    std::weak_ptr<Peer> weak = p;
    p.reset();
    context.runPending();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(completed, (std::vector<std::string>{"in flight", "queued"}));
    conn->completeWrites();
    context.runPending();
    EXPECT_EQ(completed.size(), 2u);
}

TEST(PeerLink, TwoPeersTalkOverLinkedFakes) {
    ManualContext context;
    auto events = context.makeExecutor();
    auto hostSide = std::make_shared<FakeConnection>(context.makeExecutor());
    auto phoneSide = std::make_shared<FakeConnection>(context.makeExecutor());
    FakeConnection::link(hostSide, phoneSide);
    auto host = Peer::create(hostSide, Role::host, events);
    auto phone = Peer::create(phoneSide, Role::client, events);
    std::vector<std::string> seen;
    Bytes received;
    host->onReady = [&] { seen.push_back("host ready"); };
    phone->onReady = [&] { seen.push_back("phone ready"); };
    phone->onFrame = [&](Kind kind, const SharedBytes& payload) {
        seen.push_back("phone frame " + std::to_string(Wire::rawValue(kind)));
        received = testing::bytesOf(payload);
    };
    host->onClose = [&](const std::string& r) { seen.push_back("host close " + r); };
    phone->onClose = [&](const std::string& r) { seen.push_back("phone close " + r); };
    host->start();
    phone->start();
    context.runPending();
    const Bytes payload = pattern(100000);
    bool sent = false;
    host->sendVideoPayload(payload, Peer::VideoForm::binaryChunked, [&] { sent = true; });
    context.advance(60s); // pings keep both alive
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, payload);
    host->cancel();
    context.runPending();
    ASSERT_EQ(seen.size(), 5u);
    std::sort(seen.begin(), seen.begin() + 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"host ready", "phone ready", "phone frame 22",
                                              "host close " + L("Disconnect"),
                                              "phone close " + L("The other device disconnected.")}));
}

} // namespace
} // namespace halvorine
