// The host's session registry with test phones on in-memory connections and
// the manual clock: admission, roles, the deadline, re-announcements and
// the media fan-out, without sockets or sleeping.
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/session/video_delivery_gate.hpp"
#include "halvorine/core/testing/counting_executor.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/hello.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "test_support.hpp"

#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using Kind = Wire::Kind;
using testing::credential;
using testing::TestPhone;
using Answer = TestPhone::Answer;
using Events = std::vector<std::string>;

const Uuid hostID = testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C");

std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A frame whose access unit starts with `tag`, so each one can be told
// apart where it arrives.
VideoFrame videoFrame(std::uint8_t tag, bool keyframe, std::size_t padding = 0) {
    Bytes avcc{0, 0, 0, 2, tag, 0x88};
    avcc.resize(avcc.size() + padding, 0x5A);
    return VideoFrame{64, 48, {Bytes{0x67, 0x42, tag}, Bytes{0x68, 0xCE}}, std::move(avcc), keyframe};
}

AudioFrame audioFrame(std::size_t frames, std::uint64_t sequence = 77) {
    return AudioFrame{sequence, testing::pattern(frames * AudioFrame::bytesPerFrame)};
}

// The registry on the manual clock with up to three paired phones (the
// first is the controlling device) and a log of every callback.
class SessionRig {
  public:
    struct Line {
        std::shared_ptr<FakeConnection> host;
        std::unique_ptr<TestPhone> phone;
    };

    ManualContext context;
    std::shared_ptr<testing::CountingExecutor> engineTasks =
        std::make_shared<testing::CountingExecutor>(context.makeExecutor());
    std::shared_ptr<Executor> engine = engineTasks;
    // Where the phones' events run; the engine's unless a test wants the
    // engine's tasks counted alone.
    std::shared_ptr<Executor> phoneEvents = engine;
    HostRegistration registration{hostID, {credential(1), credential(2), credential(3)}};
    // Names for the next accepted connections; random ones once used up.
    std::deque<Uuid> connectionIDs;
    std::shared_ptr<HostSessions> sessions = HostSessions::create(registration, engine, [this] {
        if (connectionIDs.empty()) {
            return Uuid::random();
        }
        const Uuid id = connectionIDs.front();
        connectionIDs.pop_front();
        return id;
    });
    Events events;
    std::vector<Line> lines;

    SessionRig() {
        sessions->onChange = [this] { events.push_back("change"); };
        sessions->onInput = [this](const RemoteInput& input) {
            events.push_back("input " + std::string(rawValue(input.action)));
        };
        sessions->onControllerClosed = [this] { events.push_back("controllerClosed"); };
        sessions->onKeyframeNeeded = [this] { events.push_back("keyframe"); };
        sessions->onPowerPolicy = [this](KeepAwakePolicy p) {
            events.push_back("power " + std::string(rawValue(p)));
        };
        sessions->onVideoQuality = [this](VideoQuality q) {
            events.push_back("quality " + std::string(rawValue(q)));
        };
        sessions->onVideoFeedback = [this](const VideoFeedback& f, double rate, SessionRole role) {
            events.push_back("feedback " + std::string(rawValue(f.quality)) + " " + number(rate) + " " +
                             std::string(rawValue(role)));
        };
        sessions->onVideoProfilesChanged = [this](const std::set<VideoQuality>& qualities) {
            std::string text = "profiles";
            for (auto q : qualities) {
                text += " " + std::string(rawValue(q));
            }
            events.push_back(text);
        };
        sessions->onPointerScale = [this](double s) { events.push_back("pointerScale " + number(s)); };
        sessions->setMicrophoneSink(
            {.control = [this](bool on) { events.push_back(on ? "microphone on" : "microphone off"); },
             .audio =
                 [this](const AudioFrame& f) {
                     events.push_back("microphoneAudio " + std::to_string(f.sequence));
                 }});
    }

    ~SessionRig() {
        sessions.reset();
        lines.clear();
        context.runPending();
    }

    // A phone of `device` on a fresh linked pair of connections, run until
    // nothing more happens.
    TestPhone& connect(int device, Answer answer = Answer::proof) {
        return connect(credential(device), answer);
    }

    TestPhone& connect(const DeviceCredential& device, Answer answer = Answer::proof) {
        auto host = std::make_shared<FakeConnection>(context.makeExecutor());
        auto phoneSide = std::make_shared<FakeConnection>(context.makeExecutor());
        FakeConnection::link(host, phoneSide);
        sessions->accept(host);
        auto& line = lines.emplace_back(
            Line{host, std::make_unique<TestPhone>(phoneSide, phoneEvents, device, answer)});
        context.runPending();
        return *line.phone;
    }

    FakeConnection& hostSide(const TestPhone& phone) {
        for (auto& line : lines) {
            if (line.phone.get() == &phone) {
                return *line.host;
            }
        }
        throw std::logic_error("no such phone");
    }

    Events take() { return std::exchange(events, {}); }

    // Every frame of `kind` the phone received since the last call.
    static std::vector<Bytes> takeFrames(TestPhone& phone, Kind kind) {
        std::vector<Bytes> out;
        std::vector<std::pair<Kind, Bytes>> rest;
        for (auto& [k, payload] : phone.frames) {
            if (k == kind) {
                out.push_back(std::move(payload));
            } else {
                rest.emplace_back(k, std::move(payload));
            }
        }
        phone.frames = std::move(rest);
        return out;
    }

    // The tags of the JSON video frames the phone received since the last
    // call.
    static std::vector<int> videoTags(TestPhone& phone) {
        std::vector<int> out;
        for (const auto& payload : takeFrames(phone, Kind::video)) {
            out.push_back(json::decode<VideoFrame>(payload).avcc[4]);
        }
        return out;
    }

    void prefer(TestPhone& phone, ViewingPreferences preferences) {
        phone.peer->send(Kind::viewingQuality, preferences);
        context.runPending();
    }
};

class SessionTest : public ::testing::Test, public SessionRig {};

TEST_F(SessionTest, AdmitsAControllerAndAnObserverWithTheirWelcomes) {
    TestPhone& controller = connect(1);
    ASSERT_TRUE(controller.admitted());
    EXPECT_EQ(take(), (Events{"change", "profiles sharp", "keyframe"}));
    TestPhone& observer = connect(2);
    ASSERT_TRUE(observer.admitted());
    EXPECT_EQ(take(), (Events{"change", "profiles sharp", "keyframe"}));

    ASSERT_TRUE(controller.challenge && observer.challenge);
    EXPECT_TRUE(Pairing::valid(*controller.challenge) && controller.challenge->size() == 32);
    EXPECT_NE(*controller.challenge, *observer.challenge);

    SessionWelcome expected;
    expected.role = SessionRole::controller;
    expected.power = HostPowerStatus{KeepAwakePolicy::whileConnected, false};
    expected.systemKeys = expected.keyframeRequests = expected.perDeviceVideoQuality = true;
    expected.videoChunks = expected.binaryVideo = expected.videoFeedback = expected.pointerModifiers = true;
    expected.videoQualityChanging = false;
    expected.microphoneReady = false;
    EXPECT_EQ(controller.welcomes, std::vector<SessionWelcome>{expected});
    expected.role = SessionRole::observer;
    EXPECT_EQ(observer.welcomes, std::vector<SessionWelcome>{expected});
    // Nothing unknown is announced as a value.
    for (const char* key : {"keyboardLayout", "videoQuality", "pointerScale"}) {
        EXPECT_FALSE(controller.welcomeJson[0].contains(key)) << key;
    }

    EXPECT_EQ(sessions->controllerCount(), 1);
    EXPECT_EQ(sessions->observerCount(), 1);
    EXPECT_EQ(sessions->connectedDeviceIDs(), (std::set<Uuid>{testing::deviceID(1), testing::deviceID(2)}));
    EXPECT_EQ(sessions->requiredVideoQualities(), std::set<VideoQuality>{VideoQuality::sharp});
    EXPECT_TRUE(sessions->needsLegacyVideo());
}

TEST_F(SessionTest, RejectsWithTheReasonAndKeepsTheOthers) {
    struct Case {
        const char* name;
        std::vector<int> before; // admitted first
        int device;
        Answer answer;
        bool keyframeRequestFirst;
        SessionRejection reason;
    };
    const Case cases[] = {
        {.name = "third paired phone",
         .before = {1, 2},
         .device = 3,
         .answer = Answer::proof,
         .keyframeRequestFirst = false,
         .reason = SessionRejection::full},
        {.name = "second observer",
         .before = {2},
         .device = 3,
         .answer = Answer::proof,
         .keyframeRequestFirst = false,
         .reason = SessionRejection::full},
        {.name = "controller twice",
         .before = {1},
         .device = 1,
         .answer = Answer::proof,
         .keyframeRequestFirst = false,
         .reason = SessionRejection::alreadyConnected},
        // The device check comes before the limits.
        {.name = "observer twice while full",
         .before = {1, 2},
         .device = 2,
         .answer = Answer::proof,
         .keyframeRequestFirst = false,
         .reason = SessionRejection::alreadyConnected},
        {.name = "wrong proof",
         .before = {},
         .device = 1,
         .answer = Answer::wrongProof,
         .keyframeRequestFirst = false,
         .reason = SessionRejection::unauthorized},
        {.name = "unpaired phone",
         .before = {1},
         .device = 9,
         .answer = Answer::proof,
         .keyframeRequestFirst = false,
         .reason = SessionRejection::unauthorized},
        {.name = "keyframe request first",
         .before = {},
         .device = 1,
         .answer = Answer::later,
         .keyframeRequestFirst = true,
         .reason = SessionRejection::unauthorized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        std::vector<TestPhone*> before;
        for (int device : c.before) {
            before.push_back(&rig.connect(device));
        }
        rig.take();
        TestPhone& phone = rig.connect(c.device, c.answer);
        if (c.keyframeRequestFirst) {
            phone.peer->requestKeyframe();
            rig.context.runPending();
        }
        EXPECT_EQ(phone.rejections, std::vector<SessionRejection>{c.reason});
        EXPECT_FALSE(phone.admitted());
        EXPECT_TRUE(phone.closed());
        EXPECT_TRUE(rig.events.empty());
        EXPECT_EQ(rig.sessions->count(), static_cast<int>(c.before.size()));
        for (TestPhone* earlier : before) {
            EXPECT_FALSE(earlier->closed());
            EXPECT_EQ(earlier->welcomes.size(), 1u);
        }
    }
}

// The one trust gate: nothing but a valid proof is acted on before
// authentication, whatever its kind, and a payload that would be valid
// later makes no difference.
TEST_F(SessionTest, EveryOtherKindBeforeAuthenticationIsUnauthorized) {
    const VideoFeedback feedback{VideoQuality::sharp, 1, 30, 30, 0, 4, 50};
    const Bytes empty = json::encode(std::string());
    const Bytes chunk = VideoChunks::encode(asBytes("x"), 1, 0);
    // What the host writes: by default its hello, the challenge and the
    // rejection. The host's peer takes no chunks from a phone: it closes
    // the connection itself, before the registry sees them.
    const std::vector<Kind> rejected{Kind::hello, Kind::sessionChallenge, Kind::sessionRejected};
    const std::vector<Kind> closedByThePeer{Kind::hello, Kind::sessionChallenge};
    struct Case {
        Kind kind;
        Bytes payload;
        std::vector<Kind> written;
        std::optional<Bytes> rejection = json::encode(SessionRejection::unauthorized);
    };
    const Case cases[] = {
        {.kind = Kind::hello, .payload = json::encode(Hello("client")), .written = rejected},
        {.kind = Kind::input,
         .payload = json::encode(RemoteInput{RemoteInput::Action::text, 0, 0, "secret", {}}),
         .written = rejected},
        {.kind = Kind::video, .payload = json::encode(videoFrame(1, true)), .written = rejected},
        {.kind = Kind::pairRequest, .payload = empty, .written = rejected},
        {.kind = Kind::pairResponse, .payload = empty, .written = rejected},
        {.kind = Kind::pairAck, .payload = {}, .written = rejected},
        {.kind = Kind::audio, .payload = audioFrame(480).encoded(), .written = rejected},
        {.kind = Kind::session, .payload = empty, .written = rejected},
        {.kind = Kind::sessionRejected, .payload = json::encode(SessionRejection::full), .written = rejected},
        {.kind = Kind::sessionChallenge,
         .payload = json::encode(SessionChallenge{"00"}),
         .written = rejected},
        {.kind = Kind::power, .payload = json::encode(KeepAwakePolicy::off), .written = rejected},
        {.kind = Kind::requestKeyframe, .payload = {}, .written = rejected},
        {.kind = Kind::videoQuality, .payload = json::encode(VideoQuality::balanced), .written = rejected},
        {.kind = Kind::pointerScale, .payload = json::encode(2.0), .written = rejected},
        {.kind = Kind::microphoneControl, .payload = json::encode(true), .written = rejected},
        {.kind = Kind::microphoneAudio, .payload = audioFrame(480, 1).encoded(), .written = rejected},
        {.kind = Kind::viewingQuality,
         .payload = json::encode(ViewingPreferences{.quality = VideoQuality::sharp,
                                                    .chunkedVideo = true,
                                                    .audioEnabled = true,
                                                    .usesDefault = false,
                                                    .binaryVideo = true}),
         .written = rejected},
        {.kind = Kind::videoChunk, .payload = chunk, .written = closedByThePeer, .rejection = std::nullopt},
        {.kind = Kind::videoBinaryChunk,
         .payload = chunk,
         .written = closedByThePeer,
         .rejection = std::nullopt},
        {.kind = Kind::videoBinary,
         .payload = testing::bytesOf(VideoBinary::encode(videoFrame(1, true))),
         .written = rejected},
        {.kind = Kind::videoFeedback, .payload = json::encode(feedback), .written = rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(Wire::rawValue(c.kind)));
        SessionRig rig;
        rig.sessions->updateVideoQuality(VideoQuality::sharp, false);
        rig.sessions->updatePointerScale(1.5);
        rig.sessions->updateMicrophoneReady(true);
        rig.take();
        auto host = std::make_shared<FakeConnection>(rig.context.makeExecutor());
        host->completeWritesAtOnce(true);
        rig.sessions->accept(host);
        rig.context.runPending();
        host->becomeReady();
        host->deliver(Wire::encode(Kind::hello, json::encode(Hello("client"))));
        rig.context.runPending();
        host->deliver(Wire::encode(c.kind, c.payload));
        rig.context.runPending();

        FrameParser parser;
        std::vector<Kind> written;
        std::optional<Bytes> rejection;
        for (const auto& w : host->written()) {
            for (auto& f : parser.append(w)) {
                written.push_back(f.kind);
                if (f.kind == Kind::sessionRejected) {
                    rejection = testing::bytesOf(f.payload);
                }
            }
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(rejection, c.rejection);
        EXPECT_TRUE(host->cancelled());
        EXPECT_EQ(rig.sessions->count(), 0);
        EXPECT_TRUE(rig.events.empty());
    }
}

TEST_F(SessionTest, RejectionIsABareStringOfTheKnownReasons) {
    EXPECT_EQ(asText(json::encode(SessionRejection::full)), "\"full\"");
    EXPECT_EQ(json::decode<SessionRejection>(asBytes("\"alreadyConnected\"")),
              SessionRejection::alreadyConnected);
    for (const char* text : {"\"Full\"", "\"busy\"", "{\"reason\":\"full\"}", "full"}) {
        EXPECT_THROW(json::decode<SessionRejection>(asBytes(text)), json::Error) << text;
    }
}

TEST_F(SessionTest, TheObserverSlotDoesNotKeepOutTheController) {
    connect(2);
    TestPhone& controller = connect(1);
    ASSERT_TRUE(controller.admitted());
    EXPECT_EQ(controller.welcome().role, SessionRole::controller);
}

TEST_F(SessionTest, ThePhoneHasEightSecondsFromTheHelloToAuthenticate) {
    TestPhone& punctual = connect(1, Answer::later);
    TestPhone& silent = connect(2, Answer::later);
    ASSERT_TRUE(punctual.challenge && silent.challenge);
    // The peers' keep-alive keeps both connections busy meanwhile.
    context.advance(7900ms);
    punctual.authenticate();
    context.runPending();
    EXPECT_TRUE(punctual.admitted());
    take();

    context.advance(100ms);
    EXPECT_TRUE(silent.closed());
    EXPECT_TRUE(silent.rejections.empty());
    EXPECT_TRUE(silent.frames.empty());
    EXPECT_TRUE(events.empty());
    // The admitted session's deadline was called off.
    context.advance(10s);
    EXPECT_FALSE(punctual.closed());
    EXPECT_EQ(sessions->count(), 1);
}

// Eight places, and a connection that has not proved a key gives its place
// to a newer one: a stranger re-opening silent connections cannot keep a
// phone out, and one address cannot take more than two places that way.
// Authenticated phones keep theirs.
TEST_F(SessionTest, ANewConnectionTakesThePlaceOfTheOldestUnauthenticatedOne) {
    struct Case {
        const char* name;
        // Phones admitted first: the controller and an observer.
        bool phones;
        // The addresses of the connections still unauthenticated, oldest
        // first, and of the new one.
        std::vector<std::string> waiting;
        std::string newcomer;
        // The one in `waiting` that gives its place.
        std::optional<std::size_t> pushedOut;
    };
    const Case cases[] = {
        {.name = "room left",
         .phones = false,
         .waiting = {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         .newcomer = "10.0.0.4",
         .pushedOut = std::nullopt},
        {.name = "all eight waiting",
         .phones = false,
         .waiting = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
                     "10.0.0.8"},
         .newcomer = "10.0.0.9",
         .pushedOut = 0},
        {.name = "two phones and six waiting",
         .phones = true,
         .waiting = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"},
         .newcomer = "10.0.0.7",
         .pushedOut = 0},
        {.name = "a second from one address",
         .phones = false,
         .waiting = {"10.0.0.2", "10.0.0.1"},
         .newcomer = "10.0.0.1",
         .pushedOut = std::nullopt},
        {.name = "a third from one address",
         .phones = false,
         .waiting = {"10.0.0.2", "10.0.0.1", "10.0.0.1"},
         .newcomer = "10.0.0.1",
         .pushedOut = 1},
        {.name = "a third from one address when all are held",
         .phones = false,
         .waiting = {"10.0.0.2", "10.0.0.3", "fe80::1", "10.0.0.4", "fe80::1", "10.0.0.5", "10.0.0.6",
                     "10.0.0.7"},
         .newcomer = "fe80::1",
         .pushedOut = 2},
        {.name = "connections without an address are not one address's",
         .phones = false,
         .waiting = {"", "", ""},
         .newcomer = "",
         .pushedOut = std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        std::vector<TestPhone*> phones;
        if (c.phones) {
            phones = {&rig.connect(1), &rig.connect(2)};
        }
        std::vector<std::shared_ptr<FakeConnection>> waiting;
        for (const auto& address : c.waiting) {
            waiting.push_back(std::make_shared<FakeConnection>(rig.context.makeExecutor(), address));
            rig.sessions->accept(waiting.back());
        }
        rig.context.runPending();
        rig.take();
        auto newcomer = std::make_shared<FakeConnection>(rig.context.makeExecutor(), c.newcomer);
        rig.sessions->accept(newcomer);
        rig.context.runPending();
        EXPECT_TRUE(newcomer->started() && !newcomer->cancelled());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            EXPECT_EQ(waiting[i]->cancelled(), c.pushedOut == i) << "connection " << i;
        }
        for (TestPhone* phone : phones) {
            EXPECT_FALSE(phone->closed());
        }
        EXPECT_EQ(rig.sessions->count(), c.phones ? 2 : 0);
        EXPECT_TRUE(rig.events.empty()) << "a connection that never authenticated is nobody's news";
    }
}

TEST_F(SessionTest, RegistrationChangesDropOrReRoleSessions) {
    struct Case {
        const char* name;
        std::function<void(HostRegistration&)> change;
        Events events;
        // The roles of the phones of devices 1 and 2 afterwards; none: closed.
        std::optional<SessionRole> first;
        std::optional<SessionRole> second;
    };
    const Case cases[] = {
        {.name = "controller handed to the observer",
         .change = [](HostRegistration& r) { r.setController(testing::deviceID(2)); },
         .events = {"microphone off", "controllerClosed", "change"},
         .first = SessionRole::observer,
         .second = SessionRole::controller},
        {.name = "controller paired again",
         .change = [](HostRegistration& r) { r.registerDevice(credential(1, testing::secretB)); },
         .events = {"microphone off", "controllerClosed", "profiles sharp", "change", "change"},
         .first = std::nullopt,
         .second = SessionRole::observer},
        {.name = "observer unpaired",
         .change = [](HostRegistration& r) { r.revoke(testing::deviceID(2)); },
         .events = {"profiles sharp", "change", "change"},
         .first = SessionRole::controller,
         .second = std::nullopt},
        {.name = "renamed",
         .change = [](HostRegistration& r) { r.rename(testing::deviceID(2), "Kitchen"); },
         .events = {"change"},
         .first = SessionRole::controller,
         .second = SessionRole::observer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        TestPhone& one = rig.connect(1);
        TestPhone& two = rig.connect(2);
        rig.take();
        HostRegistration changed = rig.registration;
        c.change(changed);
        rig.sessions->updateRegistration(changed);
        rig.context.runPending();
        EXPECT_EQ(rig.take(), c.events);
        for (auto [phone, role] : {std::pair{&one, c.first}, std::pair{&two, c.second}}) {
            EXPECT_EQ(phone->closed(), !role);
            EXPECT_TRUE(phone->rejections.empty());
            if (role) {
                EXPECT_EQ(phone->welcome().role, *role);
                // A new welcome only when the role changed.
                EXPECT_EQ(phone->welcomes.size(), phone->welcomes.front().role == *role ? 1u : 2u);
            }
        }
    }
}

// Of two observers the one whose connection identifier's text sorts first
// stays, whichever came first.
TEST_F(SessionTest, ASurplusObserverIsClosedByItsConnectionIdentifier) {
    struct Case {
        const char* name;
        const char* first; // the identifier of device 1's connection
        const char* second;
        bool firstStays;
    };
    const Case cases[] = {
        {.name = "the first sorts first",
         .first = "1F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C",
         .second = "2F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C",
         .firstStays = true},
        {.name = "the second sorts first",
         .first = "B0000000-0000-4000-8000-000000000000",
         .second = "A0000000-0000-4000-8000-000000000000",
         .firstStays = false},
        {.name = "a letter sorts after a digit",
         .first = "00000000-0000-4000-8000-00000000000A",
         .second = "00000000-0000-4000-8000-000000000009",
         .firstStays = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.connectionIDs = {testing::uuid(c.first), testing::uuid(c.second)};
        TestPhone& one = rig.connect(1);
        TestPhone& two = rig.connect(2);
        rig.take();
        HostRegistration changed = rig.registration;
        changed.setController(testing::deviceID(3));
        rig.sessions->updateRegistration(changed);
        rig.context.runPending();
        EXPECT_EQ(rig.take(),
                  (Events{"microphone off", "controllerClosed", "profiles sharp", "change", "change"}));
        EXPECT_EQ(rig.sessions->observerCount(), 1);
        EXPECT_EQ(rig.sessions->controllerCount(), 0);
        EXPECT_EQ(one.closed(), !c.firstStays);
        EXPECT_EQ(two.closed(), c.firstStays);
        TestPhone& kept = c.firstStays ? one : two;
        EXPECT_EQ(kept.welcome().role, SessionRole::observer);
        EXPECT_TRUE(one.rejections.empty() && two.rejections.empty());
        // The controlling device can now come in.
        EXPECT_TRUE(rig.connect(3).admitted());
    }
}

TEST_F(SessionTest, HostStateChangesAreAnnouncedOnlyWhenTheyChange) {
    TestPhone& controller = connect(1);
    TestPhone& observer = connect(2);
    take();
    struct Step {
        const char* name;
        std::function<void(HostSessions&)> update;
        bool announced;
        Events events = {};
    };
    const std::vector<WakeTarget> targets{{"192.168.1.20", "3c:22:fb:0a:bb:cc"}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Step steps[] = {
        {.name = "same power",
         .update =
             [](HostSessions& s) {
                 s.updatePower(HostPowerStatus{KeepAwakePolicy::whileConnected, false}, {});
             },
         .announced = false},
        {.name = "wake targets",
         .update =
             [&](HostSessions& s) {
                 s.updatePower(HostPowerStatus{KeepAwakePolicy::whileConnected, false}, targets);
             },
         .announced = true},
        {.name = "same wake targets",
         .update =
             [&](HostSessions& s) {
                 s.updatePower(HostPowerStatus{KeepAwakePolicy::whileConnected, false}, targets);
             },
         .announced = false},
        {.name = "layout",
         .update = [](HostSessions& s) { s.updateKeyboardLayout(std::optional(KeyboardLayout::korean)); },
         .announced = true},
        {.name = "same layout",
         .update = [](HostSessions& s) { s.updateKeyboardLayout(std::optional(KeyboardLayout::korean)); },
         .announced = false},
        {.name = "scale 0.5",
         .update = [](HostSessions& s) { s.updatePointerScale(0.5); },
         .announced = false},
        {.name = "scale 3.5",
         .update = [](HostSessions& s) { s.updatePointerScale(3.5); },
         .announced = false},
        {.name = "scale NaN",
         .update = [nan](HostSessions& s) { s.updatePointerScale(nan); },
         .announced = false},
        {.name = "scale 1", .update = [](HostSessions& s) { s.updatePointerScale(1.0); }, .announced = true},
        {.name = "scale 3", .update = [](HostSessions& s) { s.updatePointerScale(3.0); }, .announced = true},
        {.name = "first quality",
         .update = [](HostSessions& s) { s.updateVideoQuality(VideoQuality::balanced, false); },
         .announced = true,
         .events = {"profiles balanced", "keyframe"}},
        {.name = "same quality",
         .update = [](HostSessions& s) { s.updateVideoQuality(VideoQuality::balanced, false); },
         .announced = false},
        {.name = "only changing",
         .update = [](HostSessions& s) { s.updateVideoQuality(VideoQuality::balanced, true); },
         .announced = true,
         .events = {"profiles balanced"}},
        {.name = "microphone ready",
         .update = [](HostSessions& s) { s.updateMicrophoneReady(true); },
         .announced = true},
        {.name = "microphone gone",
         .update = [](HostSessions& s) { s.updateMicrophoneReady(false); },
         .announced = true,
         .events = {"microphone off"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = controller.welcomes.size();
        step.update(*sessions);
        context.runPending();
        EXPECT_EQ(take(), step.events);
        EXPECT_EQ(controller.welcomes.size(), before + (step.announced ? 1 : 0));
        EXPECT_EQ(observer.welcomes.size(), controller.welcomes.size());
    }
    const SessionWelcome& last = controller.welcome();
    EXPECT_EQ(last.wakeTargets, targets);
    EXPECT_EQ(last.keyboardLayout, KeyboardLayout::korean);
    EXPECT_EQ(last.pointerScale, 3.0);
    EXPECT_EQ(last.videoQuality, VideoQuality::balanced);
    EXPECT_EQ(last.videoQualityChanging, true);
    EXPECT_EQ(last.microphoneReady, false);
}

TEST_F(SessionTest, AWelcomeThatChangesTheStreamWaitsForTheFrameBeingWritten) {
    sessions->updateVideoQuality(VideoQuality::sharp, true);
    TestPhone& phone = connect(1);
    // The first welcome goes at once, even while the quality is changing.
    ASSERT_EQ(phone.welcomes.size(), 1u);
    sessions->updateVideoQuality(VideoQuality::sharp, false);
    prefer(phone, ViewingPreferences{.quality = VideoQuality::sharp,
                                     .chunkedVideo = true,
                                     .audioEnabled = true,
                                     .usesDefault = true,
                                     .binaryVideo = std::nullopt});
    take();
    const auto welcomes = phone.welcomes.size();

    FakeConnection& host = hostSide(phone);
    host.completeWritesAtOnce(false);
    // Many chunks, so the second frame cannot have begun.
    sessions->broadcast(videoFrame(1, true, 400000));
    sessions->broadcast(videoFrame(2, false));
    context.runPending();
    sessions->updateVideoQuality(VideoQuality::balanced, true);
    host.completeWritesAtOnce(true);
    context.advance(10ms);
    // The frame begun is finished, the one not begun is dropped for the
    // welcome, and its completion still frees the gate.
    EXPECT_EQ(videoTags(phone), std::vector<int>{1});
    ASSERT_EQ(phone.welcomes.size(), welcomes + 1);
    EXPECT_EQ(phone.welcome().videoQuality, VideoQuality::balanced);
    // One request for the new quality, one when the gate, waiting for that
    // keyframe, drained.
    EXPECT_EQ(take(), (Events{"profiles balanced", "keyframe", "keyframe"}));
    sessions->broadcast(videoFrame(3, true));
    context.advance(10ms);
    EXPECT_EQ(videoTags(phone), std::vector<int>{3});
}

TEST_F(SessionTest, WelcomeDecodingNeedsOnlyRolePowerAndWakeTargets) {
    const std::string base =
        R"("role":"observer","power":{"policy":"off","isPreventingSleep":false},"wakeTargets":[])";
    SessionWelcome minimal;
    minimal.power.policy = KeepAwakePolicy::off;
    EXPECT_EQ(json::decode<SessionWelcome>(asBytes("{" + base + R"(,"future":1})")), minimal);
    SessionWelcome some = minimal;
    some.keyboardLayout = KeyboardLayout::latin;
    some.pointerScale = 2;
    EXPECT_EQ(
        json::decode<SessionWelcome>(asBytes("{" + base + R"(,"keyboardLayout":"latin","pointerScale":2})")),
        some);
    for (const std::string& text : {
             std::string(R"({"power":{"policy":"off","isPreventingSleep":false},"wakeTargets":[]})"),
             "{" + base + R"(,"keyboardLayout":"dvorak"})",
             "{" + base + R"(,"binaryVideo":1})",
         }) {
        EXPECT_THROW(json::decode<SessionWelcome>(asBytes(text)), json::Error) << text;
    }
}

TEST_F(SessionTest, StopClosesEverySessionAndTellsOfALostController) {
    sessions->stop();
    EXPECT_EQ(take(), Events{"change"});

    TestPhone& controller = connect(1);
    TestPhone& observer = connect(2);
    TestPhone& waiting = connect(3, Answer::later);
    take();
    sessions->stop();
    EXPECT_EQ(take(), (Events{"microphone off", "controllerClosed", "change"}));
    context.runPending();
    EXPECT_TRUE(controller.closed() && observer.closed() && waiting.closed());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sessions->count(), 0);
    // The registry serves the next sessions.
    EXPECT_TRUE(connect(2).admitted());
}

TEST(VideoDeliveryGateTest, DropsBeyondThreeAndWaitsForAKeyframeAfterwards) {
    VideoDeliveryGate gate;
    EXPECT_FALSE(gate.admit(false)); // nothing before the first keyframe
    EXPECT_TRUE(gate.admit(true));
    EXPECT_TRUE(gate.admit(false));
    EXPECT_TRUE(gate.admit(false));
    EXPECT_FALSE(gate.admit(true)); // three in flight: even a keyframe waits
    EXPECT_FALSE(gate.complete());
    EXPECT_FALSE(gate.admit(false));
    EXPECT_TRUE(gate.admit(true)); // two in flight
    EXPECT_FALSE(gate.complete());
    EXPECT_FALSE(gate.complete());
    EXPECT_FALSE(gate.complete()); // drained, but the keyframe already went
    EXPECT_FALSE(gate.complete()); // never below zero
    EXPECT_EQ(gate, (VideoDeliveryGate{0, false}));
}

TEST_F(SessionTest, AFallingBehindSessionResumesWithOneKeyframeRequest) {
    TestPhone& phone = connect(1);
    take();
    FakeConnection& host = hostSide(phone);
    host.completeWritesAtOnce(false);

    sessions->broadcast(videoFrame(1, false));
    sessions->broadcast(videoFrame(2, true));
    sessions->broadcast(videoFrame(3, false));
    sessions->broadcast(videoFrame(4, false));
    sessions->broadcast(videoFrame(5, false)); // fourth in flight: dropped
    sessions->broadcast(videoFrame(6, true));  // still three in flight
    context.runPending();
    EXPECT_EQ(videoTags(phone), (std::vector<int>{2, 3, 4}));

    host.completeWrites(1);
    context.runPending();
    sessions->broadcast(videoFrame(7, false)); // deltas wait for a keyframe
    EXPECT_TRUE(events.empty());
    host.completeWrites(2);
    context.runPending();
    EXPECT_EQ(take(), Events{"keyframe"});
    sessions->broadcast(videoFrame(8, false));
    sessions->broadcast(videoFrame(9, true));
    sessions->broadcast(videoFrame(10, false));
    context.runPending();
    EXPECT_EQ(videoTags(phone), (std::vector<int>{9, 10}));
    host.completeWrites();
    context.runPending();
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionTest, AKeyframeGoesThroughWhileOneOrTwoAreInFlight) {
    TestPhone& phone = connect(1);
    take();
    FakeConnection& host = hostSide(phone);
    host.completeWritesAtOnce(false);
    for (int tag : {1, 2, 3}) {
        sessions->broadcast(videoFrame(static_cast<std::uint8_t>(tag), tag == 1));
    }
    sessions->broadcast(videoFrame(4, false)); // dropped: a keyframe is due
    context.runPending();
    host.completeWrites(1);
    context.runPending();
    sessions->broadcast(videoFrame(5, true));
    host.completeWrites();
    context.runPending();
    EXPECT_EQ(videoTags(phone), (std::vector<int>{1, 2, 3, 5}));
    // The keyframe came before the queue drained: nothing is asked for.
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionTest, EachSessionGetsTheFormItAskedFor) {
    struct Case {
        const char* name;
        bool chunked;
        std::optional<bool> binary;
        Kind sent;    // on the wire
        Kind arrives; // as the phone's peer hands it out
        bool packed;
        bool legacy;
    };
    const Case cases[] = {
        {.name = "JSON",
         .chunked = false,
         .binary = std::nullopt,
         .sent = Kind::video,
         .arrives = Kind::video,
         .packed = false,
         .legacy = true},
        {.name = "binary without chunks",
         .chunked = false,
         .binary = true,
         .sent = Kind::video,
         .arrives = Kind::video,
         .packed = false,
         .legacy = true},
        {.name = "JSON in chunks",
         .chunked = true,
         .binary = false,
         .sent = Kind::videoChunk,
         .arrives = Kind::video,
         .packed = false,
         .legacy = true},
        {.name = "binary in chunks",
         .chunked = true,
         .binary = true,
         .sent = Kind::videoBinaryChunk,
         .arrives = Kind::videoBinary,
         .packed = true,
         .legacy = false},
    };
    const VideoFrame frame = videoFrame(1, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.sessions->updateVideoQuality(VideoQuality::sharp, false);
        TestPhone& phone = rig.connect(1);
        rig.prefer(phone, ViewingPreferences{.quality = VideoQuality::sharp,
                                             .chunkedVideo = c.chunked,
                                             .audioEnabled = true,
                                             .usesDefault = true,
                                             .binaryVideo = c.binary});
        EXPECT_EQ(rig.sessions->needsLegacyVideo(), c.legacy);
        for (int i = 0; i < 3; ++i) {
            rig.sessions->broadcast(frame);
            rig.context.advance(10ms); // chunks are paced
        }
        const auto payloads = takeFrames(phone, c.arrives);
        ASSERT_EQ(payloads.size(), 3u);
        EXPECT_EQ(payloads[0], c.packed ? testing::bytesOf(VideoBinary::encode(frame)) : json::encode(frame));
        EXPECT_TRUE(phone.frames.empty());
        std::set<Kind> sent;
        FrameParser parser;
        for (const auto& w : rig.hostSide(phone).written()) {
            for (const auto& f : parser.append(w)) {
                if (f.kind == Kind::video || f.kind == Kind::videoChunk || f.kind == Kind::videoBinaryChunk) {
                    sent.insert(f.kind);
                }
            }
        }
        EXPECT_EQ(sent, std::set<Kind>{c.sent});
        // Every completion came back: three more fit at once.
        for (int i = 0; i < 3; ++i) {
            rig.sessions->broadcast(videoFrame(2, false));
            rig.context.advance(10ms);
        }
        EXPECT_EQ(takeFrames(phone, c.arrives).size(), 3u);
    }
}

TEST_F(SessionTest, OneBroadcastServesBothFormsAndOnlyTheGivenQuality) {
    sessions->updateVideoQuality(VideoQuality::sharp, false);
    TestPhone& json = connect(1);
    TestPhone& binary = connect(2);
    prefer(binary, ViewingPreferences{.quality = VideoQuality::balanced,
                                      .chunkedVideo = true,
                                      .audioEnabled = true,
                                      .usesDefault = false,
                                      .binaryVideo = true});
    take();

    const VideoFrame frame = videoFrame(1, true);
    sessions->broadcast(frame, nullptr, nullptr, VideoQuality::balanced);
    context.advance(10ms);
    EXPECT_TRUE(json.frames.empty());
    EXPECT_EQ(takeFrames(binary, Kind::videoBinary),
              std::vector<Bytes>{testing::bytesOf(VideoBinary::encode(frame))});

    sessions->broadcast(frame, nullptr, nullptr, VideoQuality::sharp);
    context.advance(10ms);
    EXPECT_EQ(takeFrames(json, Kind::video), std::vector<Bytes>{json::encode(frame)});
    EXPECT_TRUE(binary.frames.empty());

    // Forms the caller made are used as given.
    const Bytes givenJson = json::encode(videoFrame(9, true));
    const Bytes givenBinary = testing::bytesOf(VideoBinary::encode(videoFrame(8, true)));
    sessions->broadcast(frame, givenJson, givenBinary);
    context.advance(10ms);
    EXPECT_EQ(takeFrames(json, Kind::video), std::vector<Bytes>{givenJson});
    EXPECT_EQ(takeFrames(binary, Kind::videoBinary), std::vector<Bytes>{givenBinary});

    // A frame without a packed form still reaches the JSON session.
    VideoFrame unpackable = videoFrame(3, true);
    unpackable.parameterSets.pop_back();
    sessions->broadcast(unpackable);
    context.advance(10ms);
    EXPECT_EQ(videoTags(json), std::vector<int>{3});
    EXPECT_TRUE(binary.frames.empty());
}

// A frame can be 8 MiB: sessions of one form share its one buffer, which
// the peers hold until they are done with it, instead of a copy each.
TEST_F(SessionTest, SessionsOfOneFormShareTheFramesBufferUntilTheyAreDone) {
    struct Case {
        const char* name;
        ViewingPreferences preferences;
        bool packed;
    };
    const auto preferences = [](bool chunked, bool binary) {
        return ViewingPreferences{.quality = VideoQuality::sharp,
                                  .chunkedVideo = chunked,
                                  .audioEnabled = true,
                                  .usesDefault = true,
                                  .binaryVideo = binary};
    };
    const Case cases[] = {
        {.name = "JSON whole", .preferences = preferences(false, false), .packed = false},
        {.name = "JSON in chunks", .preferences = preferences(true, false), .packed = false},
        {.name = "binary in chunks", .preferences = preferences(true, true), .packed = true},
    };
    const VideoFrame frame = videoFrame(1, true, 100000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.sessions->updateVideoQuality(VideoQuality::sharp, false);
        std::vector<TestPhone*> phones{&rig.connect(1), &rig.connect(2)};
        for (TestPhone* phone : phones) {
            rig.prefer(*phone, c.preferences);
            rig.hostSide(*phone).completeWritesAtOnce(false);
        }
        SharedBytes json = json::encode(frame);
        SharedBytes binary = VideoBinary::encode(frame);
        const std::weak_ptr<const Bytes> given = (c.packed ? binary : json).buffer();
        rig.sessions->broadcast(frame, std::move(json), std::move(binary));
        rig.context.runPending();
        // Held by both sessions: by the peer of a chunked one, by the write
        // in flight of a whole one.
        EXPECT_GE(given.use_count(), 2);

        for (TestPhone* phone : phones) {
            rig.hostSide(*phone).completeWritesAtOnce(true);
        }
        rig.context.advance(10ms);
        for (TestPhone* phone : phones) {
            EXPECT_EQ(takeFrames(*phone, c.packed ? Kind::videoBinary : Kind::video).size(), 1u);
        }
    }
}

// The JSON form the registry makes itself is made once, for every session
// that reads it.
TEST_F(SessionTest, TheJsonFormMadeHereIsOneBufferForEverySession) {
    sessions->updateVideoQuality(VideoQuality::sharp, false);
    TestPhone& one = connect(1);
    TestPhone& two = connect(2);
    sessions->broadcast(videoFrame(1, true));
    context.runPending();
    const auto& first = hostSide(one).sharedBodies();
    const auto& second = hostSide(two).sharedBodies();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].buffer(), second[0].buffer());
    EXPECT_EQ(first[0], json::encode(videoFrame(1, true)));
}

// A piece of sound is handed to each phone's connection, and its write
// completes on the connection's own thread: the engine thread is not woken
// again for each phone's write, yet the backlog frees as the writes go.
TEST_F(SessionTest, AudioWritesCompleteWithoutATaskOfTheEngine) {
    phoneEvents = context.makeExecutor();
    TestPhone& one = connect(1);
    TestPhone& two = connect(2);
    const int before = engineTasks->posted;
    // Three times the backlog.
    constexpr int pieces = 24;
    for (int i = 0; i < pieces; ++i) {
        sessions->broadcast(audioFrame(960));
        context.runPending();
    }
    EXPECT_EQ(engineTasks->posted, before);
    EXPECT_EQ(takeFrames(one, Kind::audio).size(), std::size_t{pieces});
    EXPECT_EQ(takeFrames(two, Kind::audio).size(), std::size_t{pieces});
}

TEST_F(SessionTest, AudioIsRestampedAndASessionOverItsBacklogIsSkipped) {
    TestPhone& fast = connect(1);
    TestPhone& slow = connect(2);
    hostSide(slow).completeWritesAtOnce(false);
    auto sequences = [](TestPhone& phone) {
        std::vector<std::uint64_t> out;
        for (const auto& payload : takeFrames(phone, Kind::audio)) {
            out.push_back(AudioFrame::decode(payload).sequence);
        }
        return out;
    };

    // Between broadcasts the fast phone's writes complete; the slow one's
    // stay in flight, so it skips the second (9600 frames would wait) and
    // takes the third (7200 exactly). Partial samples go to no one.
    for (const auto& frame :
         {audioFrame(4800), audioFrame(4800), audioFrame(2400), AudioFrame{5, Bytes(6)}}) {
        sessions->broadcast(frame);
        context.runPending();
    }
    EXPECT_EQ(sequences(fast), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(sequences(slow), (std::vector<std::uint64_t>{1, 3}));

    hostSide(slow).completeWrites();
    context.runPending();
    sessions->broadcast(audioFrame(4800));
    context.runPending();
    EXPECT_EQ(sequences(fast), std::vector<std::uint64_t>{4});
    EXPECT_EQ(sequences(slow), std::vector<std::uint64_t>{4});

    // A phone that turned audio off gets none; the count goes on.
    prefer(fast, ViewingPreferences{.quality = VideoQuality::sharp,
                                    .chunkedVideo = false,
                                    .audioEnabled = false,
                                    .usesDefault = true,
                                    .binaryVideo = std::nullopt});
    sessions->broadcast(audioFrame(100));
    context.runPending();
    EXPECT_EQ(sequences(fast), std::vector<std::uint64_t>{5}); // the host has no quality yet: ignored
    sessions->updateVideoQuality(VideoQuality::sharp, false);
    prefer(fast, ViewingPreferences{.quality = VideoQuality::sharp,
                                    .chunkedVideo = false,
                                    .audioEnabled = false,
                                    .usesDefault = true,
                                    .binaryVideo = std::nullopt});
    sessions->broadcast(audioFrame(100));
    context.runPending();
    EXPECT_TRUE(sequences(fast).empty());
    EXPECT_EQ(sequences(slow), (std::vector<std::uint64_t>{5, 6}));

    sessions->stop();
    TestPhone& next = connect(1);
    sessions->broadcast(audioFrame(100));
    context.runPending();
    EXPECT_EQ(sequences(next), std::vector<std::uint64_t>{7});
}

TEST_F(SessionTest, MicrophoneFramesGoThroughOnlyInRisingOrder) {
    sessions->updateMicrophoneReady(true);
    TestPhone& phone = connect(1);
    take();
    auto sendSequence = [&](std::initializer_list<std::uint64_t> sequences) {
        for (auto s : sequences) {
            phone.peer->sendMicrophone(audioFrame(480, s));
        }
        context.runPending();
    };
    phone.peer->send(Kind::microphoneControl, true);
    sendSequence({5, 6, 6, 4, 7});
    EXPECT_EQ(take(),
              (Events{"microphone on", "microphoneAudio 5", "microphoneAudio 6", "microphoneAudio 7"}));

    // A new switch-on starts the sequence afresh.
    phone.peer->send(Kind::microphoneControl, true);
    sendSequence({2});
    EXPECT_EQ(take(), (Events{"microphone on", "microphoneAudio 2"}));

    sessions->updateMicrophoneReady(false);
    phone.peer->send(Kind::microphoneControl, true);
    sendSequence({3, 4});
    EXPECT_EQ(take(), (Events{"microphone off", "microphone off"}));
}

TEST_F(SessionTest, ControllerMessagesFromAnObserverAreIgnored) {
    sessions->updateVideoQuality(VideoQuality::sharp, false);
    sessions->updatePointerScale(1.5);
    sessions->updateMicrophoneReady(true);
    TestPhone& controller = connect(1);
    TestPhone& observer = connect(2);
    struct Case {
        const char* name;
        std::function<void(Peer&)> send;
        Events fromController = {};
    };
    const RemoteInput move{RemoteInput::Action::move, 3, 4, "", {}};
    RemoteInput invalid = move;
    invalid.x = 20000;
    const Case cases[] = {
        {.name = "input",
         .send = [&](Peer& p) { p.send(Kind::input, move); },
         .fromController = {"input move"}},
        {.name = "invalid input", .send = [&](Peer& p) { p.send(Kind::input, invalid); }},
        {.name = "power",
         .send = [](Peer& p) { p.send(Kind::power, KeepAwakePolicy::whileAvailable); },
         .fromController = {"power whileAvailable"}},
        {.name = "quality",
         .send = [](Peer& p) { p.send(Kind::videoQuality, VideoQuality::balanced); },
         .fromController = {"quality balanced"}},
        {.name = "scale 3",
         .send = [](Peer& p) { p.send(Kind::pointerScale, 3.0); },
         .fromController = {"pointerScale 3"}},
        {.name = "scale 1",
         .send = [](Peer& p) { p.send(Kind::pointerScale, 1); },
         .fromController = {"pointerScale 1"}},
        {.name = "scale 0.9", .send = [](Peer& p) { p.send(Kind::pointerScale, 0.9); }},
        {.name = "scale 3.1", .send = [](Peer& p) { p.send(Kind::pointerScale, 3.1); }},
        {.name = "scale as text", .send = [](Peer& p) { p.send(Kind::pointerScale, std::string("2")); }},
        {.name = "microphone",
         .send = [](Peer& p) { p.send(Kind::microphoneControl, true); },
         .fromController = {"microphone on"}},
        {.name = "repeated authentication",
         .send = [](Peer& p) { p.send(Kind::sessionAuthenticate, std::string("x")); }},
        {.name = "keyframe request with a payload",
         .send = [](Peer& p) { p.send(Kind::requestKeyframe, std::string("x")); }},
    };
    take();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send(*observer.peer);
        context.runPending();
        EXPECT_EQ(take(), Events{});
        c.send(*controller.peer);
        context.runPending();
        EXPECT_EQ(take(), c.fromController);
    }
    // Keyframe requests are for everyone.
    observer.peer->requestKeyframe();
    context.runPending();
    EXPECT_EQ(take(), Events{"keyframe"});
    EXPECT_FALSE(controller.closed() || observer.closed());
}

// A record's text with one more key holding `depth` arrays inside one
// another, then spaces up to `size` bytes: unknown keys and white space are
// what a phone's message may carry beyond its fields.
Bytes padded(json::Value record, std::size_t depth, std::size_t size = 0) {
    if (depth > 0) {
        json::Value inner = json::Value::array();
        for (std::size_t i = 1; i < depth; ++i) {
            inner = json::Value::array({inner});
        }
        record["padding"] = inner;
    }
    std::string text = json::dumpText(record);
    text.resize(std::max(text.size(), size), ' ');
    return Bytes(text.begin(), text.end());
}

// Nesting and size are judged before anything is parsed, whoever sends the
// message: within the bounds it counts, beyond them it is what a message
// that does not decode is (ignored after the proof, refused before it).
TEST_F(SessionTest, MessagesBeyondTheDepthOrSizeLimitAreNotRead) {
    enum class Sender { controller, observer, newcomer };
    const std::size_t depth = json::maxDepth;
    const json::Value move = RemoteInput{RemoteInput::Action::move, 3, 4, "", {}}.toJson();
    const json::Value power = json::from(KeepAwakePolicy::whileAvailable);
    const json::Value preferences = ViewingPreferences{.quality = VideoQuality::sharp,
                                                       .chunkedVideo = true,
                                                       .audioEnabled = true,
                                                       .usesDefault = std::nullopt,
                                                       .binaryVideo = std::nullopt}
                                        .toJson();
    const Events admitted{"change", "profiles sharp", "keyframe"};
    struct Case {
        const char* name;
        Sender sender;
        Kind kind;
        // Padding depth beyond the record's own level, and size.
        std::size_t depth;
        std::size_t size;
        Events events;
    };
    const Case cases[] = {
        {.name = "input at the depth limit",
         .sender = Sender::controller,
         .kind = Kind::input,
         .depth = depth - 1,
         .size = 0,
         .events = {"input move"}},
        {.name = "input one level deeper",
         .sender = Sender::controller,
         .kind = Kind::input,
         .depth = depth,
         .size = 0,
         .events = {}},
        {.name = "input at the size limit",
         .sender = Sender::controller,
         .kind = Kind::input,
         .depth = 0,
         .size = HostSessions::inputPayloadLimit,
         .events = {"input move"}},
        {.name = "input a byte larger",
         .sender = Sender::controller,
         .kind = Kind::input,
         .depth = 0,
         .size = HostSessions::inputPayloadLimit + 1,
         .events = {}},
        {.name = "power at the size limit",
         .sender = Sender::controller,
         .kind = Kind::power,
         .depth = 0,
         .size = HostSessions::messagePayloadLimit,
         .events = {"power whileAvailable"}},
        {.name = "power a byte larger",
         .sender = Sender::controller,
         .kind = Kind::power,
         .depth = 0,
         .size = HostSessions::messagePayloadLimit + 1,
         .events = {}},
        {.name = "an observer's preferences at the depth limit",
         .sender = Sender::observer,
         .kind = Kind::viewingQuality,
         .depth = depth - 1,
         .size = 0,
         .events = {"profiles sharp"}},
        {.name = "an observer's preferences one level deeper",
         .sender = Sender::observer,
         .kind = Kind::viewingQuality,
         .depth = depth,
         .size = 0,
         .events = {}},
        {.name = "an observer's preferences a byte larger",
         .sender = Sender::observer,
         .kind = Kind::viewingQuality,
         .depth = 0,
         .size = HostSessions::messagePayloadLimit + 1,
         .events = {}},
        {.name = "a proof at the depth limit",
         .sender = Sender::newcomer,
         .kind = Kind::sessionAuthenticate,
         .depth = depth - 1,
         .size = 0,
         .events = admitted},
        {.name = "a proof one level deeper",
         .sender = Sender::newcomer,
         .kind = Kind::sessionAuthenticate,
         .depth = depth,
         .size = 0,
         .events = {}},
        {.name = "a proof a byte larger",
         .sender = Sender::newcomer,
         .kind = Kind::sessionAuthenticate,
         .depth = 0,
         .size = HostSessions::messagePayloadLimit + 1,
         .events = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.sessions->updateVideoQuality(VideoQuality::sharp, false);
        TestPhone& controller = rig.connect(1);
        TestPhone& other = rig.connect(2, c.sender == Sender::newcomer ? Answer::later : Answer::proof);
        TestPhone& sender = c.sender == Sender::controller ? controller : other;
        rig.take();

        json::Value record;
        switch (c.kind) {
        case Kind::input:
            record = move;
            break;
        case Kind::power:
            record = power;
            break;
        case Kind::viewingQuality:
            record = preferences;
            break;
        default:
            ASSERT_TRUE(other.challenge);
            record =
                SessionAuthentication(credential(2), *other.challenge, SessionAuthentication::sessionPurpose)
                    .toJson();
            break;
        }
        rig.hostSide(sender).deliver(Wire::encode(c.kind, padded(record, c.depth, c.size)));
        rig.context.runPending();
        EXPECT_EQ(rig.take(), c.events);
        if (c.sender == Sender::newcomer) {
            EXPECT_EQ(other.admitted(), !c.events.empty());
            EXPECT_EQ(other.rejections.empty(), !c.events.empty());
        }
        EXPECT_FALSE(controller.closed());
    }
}

TEST_F(SessionTest, QualityAndScaleRequestsWaitForTheHostsOwnValue) {
    TestPhone& controller = connect(1);
    take();
    controller.peer->send(Kind::pointerScale, 2.0);
    controller.peer->send(Kind::videoQuality, VideoQuality::balanced);
    context.runPending();
    EXPECT_TRUE(events.empty());
    sessions->updateVideoQuality(VideoQuality::sharp, true);
    take();
    controller.peer->send(Kind::videoQuality, VideoQuality::balanced);
    context.runPending();
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionTest, ViewingPreferencesChangeFormsAndQuality) {
    TestPhone& phone = connect(1);
    take();
    const ViewingPreferences binaryBalanced{.quality = VideoQuality::balanced,
                                            .chunkedVideo = true,
                                            .audioEnabled = true,
                                            .usesDefault = false,
                                            .binaryVideo = true};
    prefer(phone, binaryBalanced);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(sessions->needsLegacyVideo()); // ignored entirely

    sessions->updateVideoQuality(VideoQuality::sharp, false);
    take();
    // An override equal to the host's quality changes only the forms.
    prefer(phone, ViewingPreferences{.quality = VideoQuality::sharp,
                                     .chunkedVideo = true,
                                     .audioEnabled = true,
                                     .usesDefault = false,
                                     .binaryVideo = true});
    EXPECT_EQ(take(), Events{"profiles sharp"});
    EXPECT_FALSE(sessions->needsLegacyVideo());
    prefer(phone, ViewingPreferences{.quality = VideoQuality::balanced,
                                     .chunkedVideo = true,
                                     .audioEnabled = true,
                                     .usesDefault = true,
                                     .binaryVideo = true});
    EXPECT_EQ(take(), Events{"profiles sharp"});
    const auto welcomes = phone.welcomes.size();

    prefer(phone, binaryBalanced);
    EXPECT_EQ(take(), (Events{"profiles sharp", "profiles balanced", "keyframe"}));
    ASSERT_EQ(phone.welcomes.size(), welcomes + 1);
    EXPECT_EQ(phone.welcome().videoQuality, VideoQuality::balanced);
    EXPECT_EQ(sessions->requiredVideoQualities(), std::set<VideoQuality>{VideoQuality::balanced});
    // The session waits for a keyframe of its new quality.
    sessions->broadcast(videoFrame(1, false), nullptr, nullptr, VideoQuality::balanced);
    context.advance(10ms);
    EXPECT_TRUE(phone.frames.empty());

    // A host quality change leaves a session with its own choice alone.
    sessions->updateVideoQuality(VideoQuality::balanced, false);
    EXPECT_EQ(take(), (Events{"profiles balanced", "keyframe"}));
}

TEST_F(SessionTest, FeedbackReportsTheOfferedRateOfItsWindow) {
    sessions->updateVideoQuality(VideoQuality::sharp, false);
    TestPhone& json = connect(1);
    TestPhone& binary = connect(2);
    prefer(binary, ViewingPreferences{.quality = VideoQuality::sharp,
                                      .chunkedVideo = true,
                                      .audioEnabled = true,
                                      .usesDefault = true,
                                      .binaryVideo = true});
    take();
    auto feedback = [](VideoQuality quality) { return VideoFeedback{quality, 2, 60, 60, 0, 4, 50}; };

    for (int i = 0; i < 240; ++i) {
        sessions->broadcast(videoFrame(1, false)); // dropped, still offered
    }
    context.advance(400ms);
    binary.peer->send(Kind::videoFeedback, feedback(VideoQuality::sharp));
    context.runPending();
    EXPECT_TRUE(events.empty()); // too soon: the window goes on
    context.advance(1600ms);
    json.peer->send(Kind::videoFeedback, feedback(VideoQuality::sharp));
    binary.peer->send(Kind::videoFeedback, feedback(VideoQuality::balanced));
    VideoFeedback invalid = feedback(VideoQuality::sharp);
    invalid.received = 5000;
    binary.peer->send(Kind::videoFeedback, invalid);
    binary.peer->send(Kind::videoFeedback, feedback(VideoQuality::sharp));
    context.runPending();
    EXPECT_EQ(take(), Events{"feedback sharp 120 observer"});

    context.advance(1s);
    binary.peer->send(Kind::videoFeedback, feedback(VideoQuality::sharp));
    context.runPending();
    EXPECT_EQ(take(), Events{"feedback sharp 0 observer"});
}

// Makes `slot` a closure that clears `slot` and then still reads its own
// capture, as an owner that stops listening from inside the call would.
template <class... Args>
void clearingItself(std::function<void(Args...)>& slot, Events& events, const std::string& label) {
    slot = [&slot, &events, label](Args...) {
        slot = nullptr;
        events.push_back(label);
    };
}

void clearEveryCallback(HostSessions& s) {
    s.onChange = nullptr;
    s.onInput = nullptr;
    s.onControllerClosed = nullptr;
    s.onKeyframeNeeded = nullptr;
    s.onPowerPolicy = nullptr;
    s.onVideoQuality = nullptr;
    s.onVideoFeedback = nullptr;
    s.onVideoProfilesChanged = nullptr;
    s.onPointerScale = nullptr;
}

// The registry must not call a callback in place: clearing or replacing it
// from inside would free the closure while it runs.
TEST_F(SessionTest, ACallbackMayClearItselfOrEveryCallbackWhileItRuns) {
    using Rig = SessionRig;
    struct Case {
        const char* name;
        std::function<void(Rig&)> install;
        std::function<void(Rig&, TestPhone&)> trigger;
    };
    const auto send = [](auto kind, auto value) {
        return [kind, value](Rig& rig, TestPhone& phone) {
            phone.peer->send(kind, value);
            rig.context.runPending();
        };
    };
    const auto stop = [](Rig& rig, TestPhone&) { rig.sessions->stop(); };
    const Case cases[] = {
        {.name = "change",
         .install = [](Rig& r) { clearingItself(r.sessions->onChange, r.events, "mine"); },
         .trigger = stop},
        {.name = "controller closed",
         .install = [](Rig& r) { clearingItself(r.sessions->onControllerClosed, r.events, "mine"); },
         .trigger = stop},
        {.name = "input",
         .install = [](Rig& r) { clearingItself(r.sessions->onInput, r.events, "mine"); },
         .trigger = send(Kind::input, RemoteInput{RemoteInput::Action::move, 3, 4, "", {}})},
        {.name = "power policy",
         .install = [](Rig& r) { clearingItself(r.sessions->onPowerPolicy, r.events, "mine"); },
         .trigger = send(Kind::power, KeepAwakePolicy::off)},
        {.name = "video quality",
         .install = [](Rig& r) { clearingItself(r.sessions->onVideoQuality, r.events, "mine"); },
         .trigger = send(Kind::videoQuality, VideoQuality::balanced)},
        {.name = "pointer scale",
         .install = [](Rig& r) { clearingItself(r.sessions->onPointerScale, r.events, "mine"); },
         .trigger = send(Kind::pointerScale, 2.0)},
        {.name = "keyframe needed",
         .install = [](Rig& r) { clearingItself(r.sessions->onKeyframeNeeded, r.events, "mine"); },
         .trigger =
             [](Rig& rig, TestPhone& phone) {
                 phone.peer->requestKeyframe();
                 rig.context.runPending();
             }},
        {.name = "profiles changed",
         .install = [](Rig& r) { clearingItself(r.sessions->onVideoProfilesChanged, r.events, "mine"); },
         .trigger = send(Kind::viewingQuality, ViewingPreferences{.quality = VideoQuality::sharp,
                                                                  .chunkedVideo = true,
                                                                  .audioEnabled = true,
                                                                  .usesDefault = true,
                                                                  .binaryVideo = true})},
        {.name = "video feedback",
         .install = [](Rig& r) { clearingItself(r.sessions->onVideoFeedback, r.events, "mine"); },
         .trigger =
             [](Rig& rig, TestPhone& phone) {
                 rig.prefer(phone, ViewingPreferences{.quality = VideoQuality::sharp,
                                                      .chunkedVideo = true,
                                                      .audioEnabled = true,
                                                      .usesDefault = true,
                                                      .binaryVideo = true});
                 rig.context.advance(1s);
                 phone.peer->send(Kind::videoFeedback,
                                  VideoFeedback{VideoQuality::sharp, 1, 30, 30, 0, 4, 50});
                 rig.context.runPending();
             }},
        {.name = "every callback cleared by the owner",
         .install =
             [](Rig& r) {
                 r.sessions->onControllerClosed = [&r, label = std::string("mine")] {
                     clearEveryCallback(*r.sessions);
                     r.events.push_back(label);
                 };
             },
         .trigger = stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.sessions->updateVideoQuality(VideoQuality::sharp, false);
        rig.sessions->updatePointerScale(1.5);
        rig.sessions->updateMicrophoneReady(true);
        TestPhone& controller = rig.connect(1);
        ASSERT_TRUE(controller.admitted());
        rig.take();
        c.install(rig);
        c.trigger(rig, controller);
        rig.context.runPending();
        const Events events = rig.take();
        EXPECT_EQ(std::count(events.begin(), events.end(), "mine"), 1);
    }
}

// An owner that drops the registry ends every connection it held, also the
// ones not yet authenticated; a peer alone would not close its connection.
TEST_F(SessionTest, DroppingTheRegistryCancelsEveryPeer) {
    TestPhone& controller = connect(1);
    TestPhone& waiting = connect(3, Answer::later);
    auto beforeTheHello = std::make_shared<FakeConnection>(context.makeExecutor());
    sessions->accept(beforeTheHello);
    context.runPending();
    ASSERT_TRUE(controller.admitted() && waiting.challenge);
    take();

    sessions.reset();
    context.runPending();
    EXPECT_TRUE(hostSide(controller).cancelled());
    EXPECT_TRUE(hostSide(waiting).cancelled());
    EXPECT_TRUE(beforeTheHello->cancelled());
    EXPECT_TRUE(controller.closed() && waiting.closed());
    EXPECT_TRUE(events.empty());
}

TEST_F(SessionTest, ARemovedSessionIsToldOnceAndItsLateCompletionsDoNothing) {
    TestPhone& controller = connect(1);
    TestPhone& observer = connect(2);
    take();
    hostSide(observer).completeWritesAtOnce(false);
    sessions->broadcast(videoFrame(1, true));
    sessions->broadcast(audioFrame(480));
    context.runPending();

    observer.peer->cancel();
    context.runPending();
    EXPECT_EQ(take(), (Events{"profiles sharp", "change"}));
    controller.peer->cancel();
    context.runPending();
    EXPECT_EQ(take(), (Events{"microphone off", "controllerClosed", "profiles", "change"}));
    hostSide(observer).completeWrites();
    context.runPending();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sessions->count(), 0);
}

} // namespace
} // namespace halvorine
