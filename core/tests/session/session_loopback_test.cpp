// The session registry behind a real TLS listener on loopback, with test
// phones keyed by their own device credentials on the network threads.
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/real_time_priority.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/testing/loopback_rig.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/testing/test_phone.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorine {
namespace {

using testing::credential;
using testing::TestPhone;
using Answer = TestPhone::Answer;

class SessionLoopbackTest : public ::testing::Test, protected testing::LoopbackEngine {
  protected:
    HostRegistration registration{testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C"),
                                  {credential(1), credential(2), credential(3)}};
    std::shared_ptr<HostSessions> sessions = HostSessions::create(registration, engineExecutor);
    std::unique_ptr<TlsListener> listener;
    std::deque<TestPhone> phones;
    int changes = 0;

    void SetUp() override {
        std::vector<Pairing::Key> keys;
        for (const auto& device : registration.devices()) {
            keys.push_back({device.identity(), device.secret()});
        }
        listener = std::make_unique<TlsListener>(network, Pairing::parameters(keys), "127.0.0.1", 0);
        listener->start(engineExecutor,
                        [this](std::shared_ptr<PeerConnection> c) { sessions->accept(std::move(c)); });
        sessions->onChange = [this] { ++changes; };
    }

    // Every connection is closed and its close delivered before the
    // contexts go.
    void TearDown() override {
        listener.reset();
        sessions->stop();
        EXPECT_TRUE(runUntil([&] {
            return std::all_of(phones.begin(), phones.end(), [](const TestPhone& p) { return p.closed(); });
        }));
        phones.clear();
        sessions.reset();
        engine.poll();
    }

    TestPhone& connect(const DeviceCredential& device, Answer answer = Answer::proof) {
        return phones.emplace_back(
            AsioConnection::connect(network, TestPhone::parameters(device), "127.0.0.1", listener->port()),
            engineExecutor, device, answer);
    }
};

TEST_F(SessionLoopbackTest, AdmitsRejectsAndRefusesOverTls) {
    TestPhone& controller = connect(credential(1));
    ASSERT_TRUE(runUntil([&] { return controller.admitted(); }));
    TestPhone& observer = connect(credential(2));
    ASSERT_TRUE(runUntil([&] { return observer.admitted(); }));
    EXPECT_EQ(controller.welcome().role, SessionRole::controller);
    EXPECT_EQ(observer.welcome().role, SessionRole::observer);
    EXPECT_EQ(changes, 2);

    struct Case {
        const char* name;
        DeviceCredential device;
        Answer answer;
        SessionRejection reason;
    };
    const Case cases[] = {
        {.name = "third paired phone",
         .device = credential(3),
         .answer = Answer::proof,
         .reason = SessionRejection::full},
        {.name = "same device again",
         .device = credential(1),
         .answer = Answer::proof,
         .reason = SessionRejection::alreadyConnected},
        {.name = "wrong proof",
         .device = credential(3),
         .answer = Answer::wrongProof,
         .reason = SessionRejection::unauthorized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPhone& phone = connect(c.device, c.answer);
        ASSERT_TRUE(runUntil([&] { return phone.closed(); }));
        EXPECT_EQ(phone.rejections, std::vector<SessionRejection>{c.reason});
        EXPECT_FALSE(phone.admitted());
    }

    // Six more from the same address that never answer their challenge:
    // that address keeps two places, each one after the second pushing out
    // its oldest, and the phones keep theirs.
    std::vector<TestPhone*> waiting;
    for (int i = 0; i < 6; ++i) {
        waiting.push_back(&connect(credential(3), Answer::later));
    }
    ASSERT_TRUE(runUntil([&] {
        const auto closed =
            std::count_if(waiting.begin(), waiting.end(), [](TestPhone* p) { return p->closed(); });
        const auto challenged = std::count_if(waiting.begin(), waiting.end(),
                                              [](TestPhone* p) { return p->challenge && !p->closed(); });
        return closed == 4 && challenged == 2;
    }));
    for (TestPhone* phone : waiting) {
        EXPECT_TRUE(phone->rejections.empty()) << "pushed out without a word";
    }

    EXPECT_FALSE(controller.closed() || observer.closed());
    EXPECT_EQ(sessions->count(), 2);
    EXPECT_EQ(changes, 2);
}

TEST_F(SessionLoopbackTest, StopReportsOnceEveryPhoneHasSeenItsConnectionClose) {
    TestPhone& controller = connect(credential(1));
    TestPhone& observer = connect(credential(2));
    ASSERT_TRUE(runUntil([&] { return controller.admitted() && observer.admitted(); }));
    // One more, rejected just before the stop, is still closing: the stop
    // waits for it too.
    TestPhone& rejected = connect(credential(3), Answer::wrongProof);
    ASSERT_TRUE(runUntil([&] { return !rejected.rejections.empty(); }));

    std::optional<std::vector<bool>> closedWhenDone;
    sessions->stop([&] {
        closedWhenDone = std::vector<bool>{controller.closed(), observer.closed(), rejected.closed()};
    });
    EXPECT_FALSE(closedWhenDone) << "reported from inside stop()";
    ASSERT_TRUE(runUntil([&] { return closedWhenDone.has_value(); }));
    EXPECT_EQ(*closedWhenDone, (std::vector<bool>{true, true, true}));

    // With nothing left to close it still comes later, never inside the
    // call.
    bool done = false;
    sessions->stop([&] { done = true; });
    EXPECT_FALSE(done);
    engine.poll();
    EXPECT_TRUE(done);
}

// What reaches the microphone's sink, from whichever thread.
class MicrophoneRecorder {
  public:
    HostSessions::MicrophoneSink sink() {
        return {.control = [this](bool on) { record(on ? "on" : "off"); },
                .audio = [this](const AudioFrame& f) { record(std::to_string(f.sequence)); }};
    }
    // Waits, without turning the engine thread, until `count` events came.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// A sink set for one test, taken away before the registry stops: the
// recorder it calls goes first.
class MicrophoneSinkHook {
  public:
    MicrophoneSinkHook(HostSessions& sessions, HostSessions::MicrophoneSink sink) : sessions_(sessions) {
        sessions_.setMicrophoneSink(std::move(sink));
    }
    ~MicrophoneSinkHook() { sessions_.setMicrophoneSink({}); }
    MicrophoneSinkHook(const MicrophoneSinkHook&) = delete;
    MicrophoneSinkHook& operator=(const MicrophoneSinkHook&) = delete;

  private:
    HostSessions& sessions_;
};

AudioFrame microphoneFrame(std::uint64_t sequence) {
    return AudioFrame{.sequence = sequence, .pcm = Bytes(480 * AudioFrame::bytesPerFrame, 0x11)};
}

// The phone's voice goes from its connection's strand to the sink: a busy
// engine thread (here one that does not run at all) holds none of it back.
// An "off" the engine thread decides while frames keep coming is never
// followed by one of them.
TEST_F(SessionLoopbackTest, TheMicrophoneNeverWaitsForTheEngineThreadAndNothingFollowsItsOff) {
    MicrophoneRecorder recorder;
    const MicrophoneSinkHook hook(*sessions, recorder.sink());
    sessions->updateMicrophoneReady(true);
    sessions->updatePointerScale(1.5);
    std::atomic<bool> lastSeen = false;
    sessions->onPointerScale = [&](double) { lastSeen = true; };
    TestPhone& phone = connect(credential(1));
    ASSERT_TRUE(runUntil([&] { return phone.admitted(); }));

    phone.peer->send(Wire::Kind::microphoneControl, true);
    for (std::uint64_t sequence = 1; sequence <= 20; ++sequence) {
        phone.peer->sendMicrophone(microphoneFrame(sequence));
    }
    ASSERT_TRUE(recorder.waitFor(21)) << "the frames waited for the engine thread";
    std::vector<std::string> expected{"on"};
    for (int sequence = 1; sequence <= 20; ++sequence) {
        expected.push_back(std::to_string(sequence));
    }
    EXPECT_EQ(recorder.events(), expected);

    // Frames keep coming from another thread while the engine thread
    // switches the microphone off; the last message tells that the host has
    // split off everything before it.
    std::thread sender([&] {
        for (std::uint64_t sequence = 21; sequence <= 320; ++sequence) {
            phone.peer->sendMicrophone(microphoneFrame(sequence));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        phone.peer->send(Wire::Kind::pointerScale, 2.0);
    });
    ASSERT_TRUE(recorder.waitFor(40));
    sessions->updateMicrophoneReady(false);
    const bool lastArrived = runUntil([&] { return lastSeen.load(); });
    sender.join();
    ASSERT_TRUE(lastArrived);

    const auto events = recorder.events();
    const auto off = std::find(events.begin(), events.end(), "off");
    ASSERT_NE(off, events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "off"), 1);
    EXPECT_EQ(off + 1, events.end()) << "a frame followed the switch-off";
    for (auto it = events.begin() + 2; it != off; ++it) {
        EXPECT_LT(std::stoull(*(it - 1)), std::stoull(*it)) << "out of order";
    }
}

// Whether this process may have real-time priority at all (root, or an
// audio group's limits); where it may not, a raised thread stays ordinary.
bool realTimeAllowed() {
    bool allowed = false;
    std::thread([&] {
        askRealTimePriority();
        allowed = sched_getscheduler(0) != SCHED_OTHER;
    }).join();
    return allowed;
}

// The thread that reads a speaking controller's connection runs at
// real-time priority where the system allows it, from its "on" to its
// "off", so a busy desktop holds none of its frames back on their way in.
TEST_F(SessionLoopbackTest, ASpeakingControllersConnectionIsReadAtRealTimePriority) {
    const std::string raised = realTimeAllowed() ? "real-time" : "ordinary";
    MicrophoneRecorder recorder;
    const auto policy = [] { return sched_getscheduler(0) == SCHED_OTHER ? " ordinary" : " real-time"; };
    const MicrophoneSinkHook hook(
        *sessions, {.control = [&](bool on) { recorder.record(std::string(on ? "on" : "off") + policy()); },
                    .audio = [&](const AudioFrame&) { recorder.record(std::string("frame") + policy()); }});
    sessions->updateMicrophoneReady(true);
    TestPhone& phone = connect(credential(1));
    ASSERT_TRUE(runUntil([&] { return phone.admitted(); }));

    for (int round = 0; round < 2; ++round) {
        phone.peer->send(Wire::Kind::microphoneControl, true);
        phone.peer->sendMicrophone(microphoneFrame(1));
        phone.peer->send(Wire::Kind::microphoneControl, false);
    }
    ASSERT_TRUE(recorder.waitFor(6));
    const std::vector<std::string> once{"on " + raised, "frame " + raised, "off ordinary"};
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(recorder.events(), expected);
}

// When the engine thread switches a speaking controller's microphone off,
// its connection's thread goes back to ordinary priority by itself: the
// phone was told its microphone is off, or that it no longer controls, and
// sends none of the microphone's messages that would otherwise lower it,
// while the thread goes on reading its video acknowledgements and input.
TEST_F(SessionLoopbackTest, AConnectionsThreadIsLoweredWhenTheEngineSwitchesItsMicrophoneOff) {
    const int raised = realTimeAllowed() ? (SCHED_FIFO | SCHED_RESET_ON_FORK) : SCHED_OTHER;
    // The thread that hands the frames over, and its policy then.
    std::atomic<pid_t> reader = 0;
    std::atomic<int> policyAtFrame = -1;
    MicrophoneRecorder recorder;
    const MicrophoneSinkHook hook(*sessions, {.control = [&](bool on) { recorder.record(on ? "on" : "off"); },
                                              .audio =
                                                  [&](const AudioFrame& f) {
                                                      reader = gettid();
                                                      policyAtFrame = sched_getscheduler(0);
                                                      recorder.record(std::to_string(f.sequence));
                                                  }});
    TestPhone& phone = connect(credential(1));
    ASSERT_TRUE(runUntil([&] { return phone.admitted(); }));

    struct Case {
        const char* name;
        std::function<void(HostSessions&)> switchOff;
    };
    const Case cases[] = {
        {.name = "the device went away",
         .switchOff = [](HostSessions& s) { s.updateMicrophoneReady(false); }},
        {.name = "the phone lost control",
         .switchOff =
             [this](HostSessions& s) {
                 HostRegistration changed = registration;
                 changed.setController(credential(2).id());
                 s.updateRegistration(changed);
             }},
    };
    std::uint64_t sequence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessions->updateRegistration(registration);
        sessions->updateMicrophoneReady(true);
        const std::size_t before = recorder.events().size();
        phone.peer->send(Wire::Kind::microphoneControl, true);
        phone.peer->sendMicrophone(microphoneFrame(++sequence));
        ASSERT_TRUE(recorder.waitFor(before + 2));
        ASSERT_EQ(policyAtFrame.load(), raised);

        c.switchOff(*sessions);
        EXPECT_TRUE(runUntil([&] { return sched_getscheduler(reader.load()) == SCHED_OTHER; }))
            << "the thread stayed raised without a word from the phone";
        EXPECT_EQ(recorder.events().back(), "off");
    }
}

} // namespace
} // namespace halvorine
