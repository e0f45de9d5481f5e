// The phone's session against the host's own session registry, on
// in-memory connections and the manual clock: what it asks for, what it
// decodes and reports, when it asks for keyframes, how it paces the
// microphone and the input, and how each kind of end reaches its owner.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/testing/fake_connection.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "media_files.hpp"
#include "phone_session.hpp"
#include "test_hosts.hpp"

#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace halvorine::phone {
namespace {

using namespace std::chrono_literals;
using ::halvorine::testing::credential;
using testing::TestSessionHost;
using testing::TestVideo;

const Uuid hostID = ::halvorine::testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C");

// One phone, what it reported and what it wrote.
struct Phone {
    std::shared_ptr<PhoneSession> session;
    std::shared_ptr<FakeConnection> connection;
    std::vector<json::Value> welcomes;
    std::vector<std::string> notices;
    std::vector<AudioFrame> audio;
    PixelBuffer picture;
    std::optional<SessionEnd> end;

    const SessionSummary& summary() const { return session->summary(); }
    bool welcomed() const { return !welcomes.empty(); }

    // The payloads of every message of `kind` the phone wrote, in order.
    std::vector<Bytes> sent(Wire::Kind kind) const {
        FrameParser parser;
        std::vector<Bytes> out;
        for (const auto& written : connection->written()) {
            for (const Frame& frame : parser.append(written)) {
                if (frame.kind == kind) {
                    out.emplace_back(frame.payload.begin(), frame.payload.end());
                }
            }
        }
        return out;
    }
};

// The host's registry, streaming the test video on demand, with three
// paired phones (the first controls), and phones on linked in-memory
// connections; everything on one manual clock.
class SessionRig {
  public:
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<Executor> decodeQueue = context.makeExecutor();
    TestSessionHost host{engine, HostRegistration(hostID, {credential(1), credential(2), credential(3)})};
    std::deque<Phone> phones;

    ~SessionRig() {
        for (auto& phone : phones) {
            phone.session->stop();
        }
        context.runPending();
        phones.clear();
        host.sessions->stop();
        context.runPending();
    }

    Phone& connect(const DeviceCredential& device, SessionOptions options = {},
                   std::shared_ptr<FakeConnection> phoneSide = nullptr) {
        if (!phoneSide) {
            auto hostSide = std::make_shared<FakeConnection>(context.makeExecutor());
            phoneSide = std::make_shared<FakeConnection>(context.makeExecutor());
            FakeConnection::link(hostSide, phoneSide);
            host.sessions->accept(hostSide);
        }
        Phone& phone = phones.emplace_back();
        phone.connection = phoneSide;
        phone.session = PhoneSession::create(phoneSide, engine, decodeQueue, device, std::move(options));
        phone.session->onWelcome = [&phone](const json::Value& welcome) {
            phone.welcomes.push_back(welcome);
        };
        phone.session->onNotice = [&phone](const std::string& text) { phone.notices.push_back(text); };
        phone.session->onAudio = [&phone](const AudioFrame& frame) { phone.audio.push_back(frame); };
        phone.session->onPicture = [&phone](const VideoFrame&, const PixelBuffer& picture) {
            phone.picture = picture;
        };
        phone.session->onEnd = [&phone](const SessionEnd& end) {
            EXPECT_FALSE(phone.end) << "ended twice";
            phone.end = end;
        };
        phone.session->start();
        context.runPending();
        return phone;
    }

    void run(Executor::Clock::duration duration) { context.advance(duration); }
};

class PhoneSessionTest : public ::testing::Test, public SessionRig {};

std::string said(const std::vector<std::string>& notices) {
    std::string all;
    for (const auto& n : notices) {
        all += n + "\n";
    }
    return all;
}

TEST_F(PhoneSessionTest, DecodesEveryVideoFormItAsksForAndReportsOnThePackedOne) {
    struct Case {
        VideoForm form;
        bool chunked;
        std::optional<bool> binary;
        bool reports;
    };
    const Case cases[] = {
        {VideoForm::binary, true, true, true},
        {VideoForm::chunked, true, std::nullopt, false},
        {VideoForm::json, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        SessionRig rig;
        Phone& phone = rig.connect(credential(1), {.videoForm = c.form});
        ASSERT_TRUE(phone.welcomed());
        EXPECT_EQ(phone.welcomes[0]["role"], "controller");
        ViewingPreferences asked;
        asked.quality = VideoQuality::balanced;
        asked.chunkedVideo = c.chunked;
        asked.audioEnabled = true;
        asked.usesDefault = true;
        asked.binaryVideo = c.binary;
        EXPECT_EQ(phone.sent(Wire::Kind::viewingQuality), std::vector<Bytes>{json::encode(asked)});
        EXPECT_EQ(rig.host.sessions->needsLegacyVideo(), !c.binary);

        rig.host.startStreaming();
        rig.run(1500ms);
        const SessionSummary& summary = phone.summary();
        EXPECT_EQ(summary.received, rig.host.videoSent);
        EXPECT_EQ(summary.frames, summary.received) << "every frame decoded, none dropped";
        EXPECT_EQ(summary.keyframes, (rig.host.videoSent + TestVideo::length - 1) / TestVideo::length)
            << "the loop's keyframe every time round";
        EXPECT_EQ(summary.decodeErrors, 0);
        EXPECT_EQ(summary.keyframeRequests, 0);
        ASSERT_TRUE(summary.firstKeyframeMilliseconds);
        EXPECT_TRUE(TestVideo::showsQuarters(rgbPixels(phone.picture), phone.picture.width(),
                                             phone.picture.height()));
        EXPECT_GE(phone.audio.size(), 70u) << "20 ms frames for 1.5 s";

        // One report after the first second, on the host's quality.
        if (c.reports) {
            ASSERT_EQ(rig.host.feedback.size(), 1u);
            EXPECT_EQ(rig.host.feedback[0].quality, VideoQuality::balanced);
            EXPECT_GE(rig.host.feedback[0].decoded, 25);
        } else {
            EXPECT_TRUE(rig.host.feedback.empty());
        }
        EXPECT_EQ(summary.feedbackReports, c.reports ? 1 : 0);
    }
}

TEST_F(PhoneSessionTest, AsksForAKeyframeOnceARoundTripWhileItCannotDecode) {
    const auto& frames = TestVideo::shared().frames;
    Phone& phone = connect(credential(1));
    host.sessions->broadcast(frames[0]);
    host.sessions->broadcast(frames[1]);
    run(10ms);
    ASSERT_EQ(phone.summary().frames, 2);
    const int requestsBefore = host.keyframeRequests;

    // A keyframe the decoder refuses leaves it waiting for the next one;
    // the host here never sends it, so the deltas keep asking, but only
    // once every half second.
    VideoFrame broken = frames[0];
    broken.avcc = {0, 0, 0, 9, 0x65, 0x88};
    host.sessions->broadcast(broken);
    for (std::size_t i = 2; i < 22; ++i) {
        host.sessions->broadcast(frames[i]);
        run(33ms);
    }
    EXPECT_EQ(phone.summary().decodeErrors, 1);
    EXPECT_EQ(phone.summary().frames, 2);
    EXPECT_EQ(phone.summary().keyframeRequests, 2) << "at the first delta and half a second later";
    EXPECT_EQ(host.keyframeRequests - requestsBefore, 2);

    host.sessions->broadcast(frames[0]);
    run(10ms);
    EXPECT_EQ(phone.summary().frames, 3);
}

TEST_F(PhoneSessionTest, FollowsTheHostsQualityOrAsksForItsOwn) {
    Phone& follower = connect(credential(1));
    Phone& sharp = connect(credential(2), {.quality = VideoQuality::sharp});
    EXPECT_EQ(host.sessions->requiredVideoQualities(),
              (std::set<VideoQuality>{VideoQuality::balanced, VideoQuality::sharp}));
    ASSERT_EQ(sharp.welcomes.size(), 2u) << "welcomed again with its own quality";
    EXPECT_EQ(sharp.welcomes[1]["videoQuality"], "sharp");

    host.startStreaming();
    run(500ms);
    const auto before = follower.summary().frames;
    EXPECT_GT(before, 10);
    // Another quality is another stream: the phone starts over at the next
    // keyframe and reports on the new quality.
    host.sessions->updateVideoQuality(VideoQuality::sharp, false);
    run(1500ms);
    ASSERT_EQ(follower.welcomes.back()["videoQuality"], "sharp");
    EXPECT_GT(follower.summary().frames, before + 30);
    ASSERT_FALSE(host.feedback.empty());
    EXPECT_EQ(host.feedback.back().quality, VideoQuality::sharp);
}

TEST_F(PhoneSessionTest, StreamsTheMicrophoneInRealTimeWhileTheHostCanTakeIt) {
    host.sessions->updateMicrophoneReady(false);
    host.microphoneSwitches.clear();
    Phone& phone = connect(credential(1), {.microphone = toneSource(1000)});
    run(200ms);
    EXPECT_TRUE(host.microphoneSwitches.empty());
    EXPECT_EQ(phone.summary().microphoneFrames, 0);
    EXPECT_NE(said(phone.notices).find("not ready"), std::string::npos) << said(phone.notices);

    host.sessions->updateMicrophoneReady(true);
    context.runPending();
    EXPECT_EQ(host.microphoneSwitches, std::vector<bool>{true});
    run(990ms);
    // A chunk at the switch and one every 20 ms after it.
    ASSERT_EQ(host.microphone.size(), 50u);
    auto tone = toneSource(1000);
    for (std::size_t i = 0; i < host.microphone.size(); ++i) {
        EXPECT_EQ(host.microphone[i].sequence, i + 1);
        EXPECT_EQ(host.microphone[i].pcm, tone->next(PhoneSession::microphoneChunkFrames)) << "chunk " << i;
    }

    // The host switches it off when its device goes; the phone stops
    // sending until a welcome says ready again, and goes on from there.
    host.sessions->updateMicrophoneReady(false);
    run(500ms);
    EXPECT_EQ(phone.summary().microphoneFrames, 50);
    host.sessions->updateMicrophoneReady(true);
    run(10ms);
    EXPECT_EQ(host.microphoneSwitches, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(host.microphone.size(), 51u);
    EXPECT_EQ(host.microphone.back().sequence, 51u);

    Phone& observer = connect(credential(2), {.microphone = toneSource(500)});
    run(100ms);
    EXPECT_EQ(observer.summary().microphoneFrames, 0);
    EXPECT_NE(said(observer.notices).find("observer"), std::string::npos);

    // Ending, it switches its microphone off before it goes.
    phone.session->stop();
    context.runPending();
    EXPECT_EQ(phone.sent(Wire::Kind::microphoneControl),
              (std::vector<Bytes>{json::encode(true), json::encode(true), json::encode(false)}));
}

TEST_F(PhoneSessionTest, ASoundFileIsSentOnceThenTheMicrophoneIsSwitchedOff) {
    auto recording = toneSource(700)->next(PhoneSession::microphoneChunkFrames * 2 + 100);
    Phone& phone = connect(credential(1), {.microphone = recordingSource(recording)});
    run(200ms);
    ASSERT_EQ(host.microphone.size(), 3u);
    EXPECT_EQ(host.microphone[2].pcm.size(), 100 * AudioFrame::bytesPerFrame);
    EXPECT_EQ(host.microphoneSwitches, (std::vector<bool>{true, false}));
    EXPECT_EQ(phone.summary().microphoneFrames, 3);
}

TEST_F(PhoneSessionTest, ReplaysInputAsTheControllingPhoneAtItsPace) {
    const std::vector<RemoteInput> script = {
        {RemoteInput::Action::move, 10, -4, "", {}},
        {RemoteInput::Action::buttonDown, 0, 0, "", {"shift"}},
        {RemoteInput::Action::text, 0, 0, "hi", {}},
    };
    Phone& controller = connect(credential(1), {.input = script, .inputInterval = 100ms});
    EXPECT_EQ(host.inputs.size(), 1u) << "the first at the welcome";
    run(99ms);
    EXPECT_EQ(host.inputs.size(), 1u);
    run(1ms);
    EXPECT_EQ(host.inputs.size(), 2u);
    run(100ms);
    EXPECT_EQ(host.inputs, script);
    EXPECT_EQ(controller.summary().inputs, 3);

    Phone& observer = connect(credential(2), {.input = script});
    run(100ms);
    EXPECT_EQ(observer.summary().inputs, 0);
    EXPECT_NE(said(observer.notices).find("observer"), std::string::npos);
    EXPECT_EQ(host.inputs.size(), 3u);
}

TEST_F(PhoneSessionTest, AScriptWithoutPacingGoesAtOnceInOrder) {
    std::vector<RemoteInput> script;
    for (int i = 0; i < 40; ++i) {
        script.push_back({RemoteInput::Action::move, static_cast<double>(i), 0, "", {}});
    }
    connect(credential(1), {.input = script});
    EXPECT_EQ(host.inputs, script);
}

// A burst waits for its writes: however slowly the connection takes them,
// the phone never has so many on their way that its peer gives up on it,
// and every record arrives, in order.
TEST_F(PhoneSessionTest, ABurstOfInputGoesAtTheConnectionsPace) {
    std::vector<RemoteInput> script;
    for (int i = 0; i < 1000; ++i) {
        script.push_back({RemoteInput::Action::move, 1, 0, "", {}});
    }
    auto hostSide = std::make_shared<FakeConnection>(context.makeExecutor());
    auto phoneSide = std::make_shared<FakeConnection>(context.makeExecutor());
    FakeConnection::link(hostSide, phoneSide);
    phoneSide->completeWritesAtOnce(false);
    host.sessions->accept(hostSide);
    Phone& phone = connect(credential(1), {.input = script}, phoneSide);
    std::size_t mostOutstanding = 0;
    for (int round = 0; round < 2000 && host.inputs.size() < script.size() && !phone.end; ++round) {
        mostOutstanding = std::max(mostOutstanding, phoneSide->outstandingWrites());
        phoneSide->completeWrites(8);
        context.runPending();
    }
    EXPECT_FALSE(phone.end) << (phone.end ? phone.end->reason : "");
    ASSERT_EQ(host.inputs.size(), script.size());
    EXPECT_TRUE(host.inputs == script) << "in order";
    EXPECT_LT(mostOutstanding, static_cast<std::size_t>(Peer::maxPendingWrites));
}

TEST(PhoneSessionEnds, ReachTheOwnerOnceWithWhatEndedThem) {
    struct Case {
        const char* name;
        std::function<Phone&(SessionRig&)> play;
        SessionEnd::Kind kind;
        std::string reason;
        bool welcomed;
    };
    const Case cases[] = {
        {"a frame bound",
         [](SessionRig& rig) -> Phone& {
             Phone& phone = rig.connect(credential(1), {.frames = 10});
             rig.host.startStreaming();
             rig.run(2s);
             EXPECT_EQ(phone.summary().frames, 10);
             return phone;
         },
         SessionEnd::Kind::finished, "", true},
        {"a time bound",
         [](SessionRig& rig) -> Phone& {
             Phone& phone = rig.connect(credential(1), {.duration = 500ms});
             rig.run(499ms);
             EXPECT_FALSE(phone.end);
             rig.run(1ms);
             EXPECT_DOUBLE_EQ(phone.summary().seconds, 0.5);
             return phone;
         },
         SessionEnd::Kind::finished, "", true},
        {"an unregistered phone", [](SessionRig& rig) -> Phone& { return rig.connect(credential(7)); },
         SessionEnd::Kind::rejected, "unauthorized", false},
        {"the same phone twice",
         [](SessionRig& rig) -> Phone& {
             rig.connect(credential(1));
             return rig.connect(credential(1));
         },
         SessionEnd::Kind::rejected, "alreadyConnected", false},
        {"a third phone",
         [](SessionRig& rig) -> Phone& {
             rig.connect(credential(1));
             rig.connect(credential(2));
             return rig.connect(credential(3));
         },
         SessionEnd::Kind::rejected, "full", false},
        {"the host stopping",
         [](SessionRig& rig) -> Phone& {
             Phone& phone = rig.connect(credential(1));
             rig.host.sessions->stop();
             return phone;
         },
         SessionEnd::Kind::closed, "The other device disconnected.", true},
        {"no connection",
         [](SessionRig& rig) -> Phone& {
             auto alone = std::make_shared<FakeConnection>(rig.context.makeExecutor());
             Phone& phone = rig.connect(credential(1), {}, alone);
             alone->fail("Connection refused");
             return phone;
         },
         SessionEnd::Kind::unreachable, "Connection refused", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        Phone& phone = c.play(rig);
        rig.run(100ms);
        ASSERT_TRUE(phone.end);
        EXPECT_EQ(phone.end->kind, c.kind);
        EXPECT_EQ(phone.end->reason, c.reason);
        EXPECT_EQ(phone.welcomed(), c.welcomed);
        if (c.kind == SessionEnd::Kind::rejected) {
            ASSERT_TRUE(phone.end->rejection);
            EXPECT_EQ(rawValue(*phone.end->rejection), c.reason);
        }
    }
}

} // namespace
} // namespace halvorine::phone
