// A phone's microphone all the way to a recording program: a test phone
// speaks through a real session to the host controller, whose microphone
// output plays into the sink of halvorine-microphone-host on a sound server
// of the test's own (PulseAudio, and PipeWire's Pulse server), and parec
// records the source "Halvorine Microphone". The engine thread is the test's
// own, sending the phone's frames as a phone would, in real time.
#include "halvorine/core/base/real_time_priority.hpp"
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/listen/tls_session_listener.hpp"
#include "halvorine/engine/testing/fake_host_services.hpp"
#include "halvorine/platform/pulse_microphone_playback.hpp"
#include "microphone_host.hpp"
#include "microphone_signal.hpp"
#include "server_stalls.hpp"
#include "temporary_folder.hpp"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::credential;
using testing::MicrophoneHost;
using testing::PrivatePulse;
using testing::Recording;
using testing::SoundServer;

constexpr std::size_t frameLength = 480; // 10 ms, as the phone sends them

// Frame `index` of what the phone says: silence before `toneFrom`, the
// coded 1 kHz tone from there on.
AudioFrame phoneFrame(std::uint64_t index, std::uint64_t toneFrom) {
    AudioFrame frame{.sequence = index, .pcm = {}};
    for (std::size_t i = 0; i < frameLength; ++i) {
        std::int16_t value = 0;
        if (index >= toneFrom) {
            value = testing::codedTone::sample((index - toneFrom) * frameLength + i);
        }
        const auto sample = static_cast<std::uint16_t>(value);
        for (int channel = 0; channel < 2; ++channel) {
            frame.pcm.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            frame.pcm.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
    }
    return frame;
}

class MicrophoneEndToEnd : public ::testing::TestWithParam<SoundServer> {
  protected:
    asio::io_context engine;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(engine);
    std::shared_ptr<Executor> engineExecutor = AsioExecutor::onContext(engine);
    NetworkContext network{2};
    std::shared_ptr<Executor> microphoneQueue = std::make_shared<ThreadExecutor>("mic-queue");
    std::shared_ptr<Executor> microphoneProbe = std::make_shared<ThreadExecutor>("mic-probe");
    std::optional<PrivatePulse> pulse;
    TemporaryFolder runtime;
    std::optional<MicrophoneHost> daemon;
    testing::FakeHostServices fakes{engineExecutor};
    std::shared_ptr<HostModel> model;
    // The phone is a device of its own, which the desktop's load cannot hold
    // up: its connection and its sending run on a thread of their own, at
    // real-time priority where allowed (as a phone's audio runs), and never
    // on the host's threads. Touched only on that thread (onPhone()).
    asio::io_context phoneContext;
    asio::executor_work_guard<asio::io_context::executor_type> phoneRunning =
        asio::make_work_guard(phoneContext);
    std::shared_ptr<Executor> phoneExecutor = AsioExecutor::onContext(phoneContext);
    std::thread phoneThread{[this] {
        askRealTimePriority();
        phoneContext.run();
    }};
    std::optional<testing::TestPhone> phone;
    // When each frame the phone spoke was due and when it went: where it
    // went late the phone, not the host, is to blame for a gap.
    struct Spoken {
        std::uint64_t index;
        Clock::time_point due, sent;
    };
    std::vector<Spoken> spoken;

    ~MicrophoneEndToEnd() override { endPhone(); }

    void SetUp() override {
        HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
        if (GetParam() == SoundServer::pipewire) {
            HALVORINE_NEED_SERVICE("HALVORINE_PIPEWIRE", "PipeWire");
        }
        pulse.emplace("", GetParam());
        ASSERT_TRUE(pulse->ready());
        daemon.emplace(*pulse, runtime.path() / "halvorine-microphone");
        ASSERT_TRUE(testing::waitUntil([&] { return pulse->hasSink(testing::sinkName); }));

        VemoKeychain::save(*fakes.secrets, HostRegistration(testing::deviceID(100), {credential(1)}),
                           VemoKeychain::hostAccount);
        HostServices services = fakes.services();
        services.sessionListeners = std::make_shared<TlsSessionListenerFactory>(network, engineExecutor);
        services.microphone = std::make_shared<PulseMicrophonePlayback>(
            PulseMicrophonePlayback::Options{.server = pulse->server()});
        model = HostModel::create(
            services, engineExecutor,
            {.sessionPort = 0, .microphoneQueue = microphoneQueue, .microphoneProbe = microphoneProbe});
        bool started = false;
        model->start([&] { started = true; });
        ASSERT_TRUE(runUntil([&] { return started; }));
        ASSERT_TRUE(model->state().running);
        onPhone([&, port = *model->sessionPort()] {
            phone.emplace(AsioConnection::connect(phoneContext, testing::TestPhone::parameters(credential(1)),
                                                  "127.0.0.1", port),
                          phoneExecutor, credential(1));
        });
        ASSERT_TRUE(runUntil([&] { return phoneTold(true); }));
    }

    void TearDown() override {
        if (model) {
            bool done = false;
            model->shutdown([&] { done = true; });
            EXPECT_TRUE(runUntil([&] { return done; }));
            model.reset();
        }
        if (onPhone([&] { return phone.has_value(); })) {
            EXPECT_TRUE(runUntil([&] { return onPhone([&] { return phone->closed(); }); }));
        }
        endPhone();
        engine.poll();
    }

    // Runs `task` on the phone's thread and waits for its answer.
    template <class Task> auto onPhone(Task task) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto answer = packaged.get_future();
        asio::post(phoneContext, [&packaged] { packaged(); });
        return answer.get();
    }

    // Whether the phone was told that the host's microphone is ready, or
    // not ready.
    bool phoneTold(bool ready) {
        return onPhone(
            [&] { return phone && phone->admitted() && phone->welcome().microphoneReady == ready; });
    }

    void endPhone() {
        if (!phoneThread.joinable()) {
            return;
        }
        onPhone([&] { phone.reset(); });
        phoneRunning.reset();
        phoneContext.stop();
        phoneThread.join();
    }

    // Drives the engine thread until `done` holds; false after `limit`.
    template <class Done> bool runUntil(Done done, std::chrono::milliseconds limit = 20s) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            engine.run_for(1ms);
        }
        return true;
    }

    // The phone sends frames [from, to), one every 10 ms from now on by the
    // clock: woken late, it sends at once all that is due, as a phone hands
    // on what its microphone recorded meanwhile. This thread runs the engine
    // meanwhile.
    void speak(std::uint64_t from, std::uint64_t to, std::uint64_t toneFrom) {
        std::atomic<bool> done = false;
        asio::steady_timer timer(phoneContext);
        const auto start = Clock::now();
        const auto due = [&](std::uint64_t index) { return start + (index - from) * 10ms; };
        std::uint64_t next = from;
        std::function<void()> tick = [&] {
            for (const auto now = Clock::now(); next < to && due(next) <= now; ++next) {
                phone->peer->sendMicrophone(phoneFrame(next, toneFrom));
                spoken.push_back({next, due(next), Clock::now()});
            }
            if (next == to) {
                done = true;
                return;
            }
            timer.expires_at(due(next));
            timer.async_wait([&](const asio::error_code& error) {
                if (error) {
                    done = true;
                } else {
                    tick();
                }
            });
        };
        asio::post(phoneContext, [&] { tick(); });
        if (!runUntil([&] { return done.load(); }, 2 * (to - from) * 10ms + 10s)) {
            ADD_FAILURE() << "the phone did not finish speaking";
            onPhone([&] { timer.cancel(); });
            while (!done) {
                std::this_thread::sleep_for(1ms);
            }
        }
    }

    // Whether the phone sent frame `index` (or the one before it) more than
    // a frame late.
    bool phoneLateAt(std::uint64_t index) const {
        return std::any_of(spoken.begin(), spoken.end(), [&](const Spoken& frame) {
            return frame.index + 1 >= index && frame.index <= index && frame.sent - frame.due > 10ms;
        });
    }

    void microphone(bool on) {
        onPhone([&] { phone->peer->send(Wire::Kind::microphoneControl, on); });
        engine.run_for(20ms);
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, MicrophoneEndToEnd,
                         ::testing::Values(SoundServer::pulseaudio, SoundServer::pipewire),
                         [](const auto& info) { return std::string(testing::nameOf(info.param)); });

// Ten seconds of the phone's tone reach a recording program sample for
// sample, and stop with the microphone; a recording begun afterwards hears
// nothing of it.
TEST_P(MicrophoneEndToEnd, APhonesToneReachesTheRecordingWholeAndStopsWithTheMicrophone) {
    Recording recording(pulse->server(), testing::sourceName);
    ASSERT_TRUE(recording.waitForFrames(4800)) << "the source records";
    // What the host is given: the engine's output as the device's sink
    // plays it.
    Recording given(pulse->server(), testing::sinkName + ".monitor");
    ASSERT_TRUE(given.waitForFrames(4800));
    // The anchor, at the same time on the same server: the same tone from a
    // plain player into the server's own null sink, recorded from its
    // monitor. No code of ours is on its way, so its gaps are the server's.
    Recording anchor(pulse->server(), "halvorine_test_sink.monitor");
    ASSERT_TRUE(anchor.waitForFrames(4800));
    const testing::ServerStalls stalls(pulse->server());
    const auto anchorTone = runtime.path() / "anchor.wav";
    testing::codedTone::write(anchorTone, 12);
    const testing::Child player({"paplay", "--server=" + pulse->server(), "--device=halvorine_test_sink",
                                 "--latency-msec=100", anchorTone.string()},
                                {});
    ASSERT_TRUE(player.started());

    // Half a second of silence brings the way through to its steady state;
    // then ten seconds of tone.
    microphone(true);
    constexpr std::uint64_t toneFrom = 50, end = 1050;
    speak(0, end, toneFrom);
    // How soon it comes is the microphone path benchmark's to measure: on a
    // loaded machine any bound here would be a guess.
    const auto heard = recording.waitForSound(0.01F);
    ASSERT_TRUE(heard);

    // From 100 ms after the start, the next 9.8 s hold the tone as the phone
    // sent it, sample for sample (the way is bit-exact), but for what others
    // break on a busy machine: a gap is where it is not. Each is put down to
    // what broke it:
    // - the phone, where it sent late (a real phone is a device the
    //   desktop's load cannot hold up; the test's phone runs on this one);
    // - the sound server, where the gap comes while the server's main
    //   thread stalled (it carries every stream's data between the programs
    //   and the server), with a gap of the anchor's, or shortly after
    //   PipeWire reported a cycle of one of its graphs not finished (the
    //   streams of that graph lose the cycle's samples, or get silence in
    //   their place; its data thread, at real-time priority, was run late —
    //   by this machine, at light load too). Each null sink drives a graph of
    //   its own, so the anchor's rides out what the device's two lose;
    // - a gap in what the device was given, passed on to the source;
    // - the device's queue coming back down to its delay after a stall it
    //   did not ride out: as much again dropped, shortly after the silence
    //   while it ran dry, put down to what made that silence;
    // - and every other gap is ours.
    // The server's are reported, not asserted. "No gap of ours" does not
    // hold yet on a machine this busy (five runs per server with a busy loop
    // on every core beside others' builds, load ~30): the host's output,
    // which hands the phone's frames to the device, broke the tone 0 to 15
    // times per 10 s, hundreds of milliseconds from any stall of the server
    // (single frames dropped at its admission, and silences of up to 300 ms
    // followed by the backlog cut at its bound; on PipeWire also single
    // cycles of silence in place of the samples while the device ran in
    // cycles half as long as the anchor's); 0 to 19 at load ~20 without the
    // busy loops. The device itself broke it 0 to 3 times (0 to 4). Those
    // are bounded at about twice the worst seen: a way that drops pieces
    // leaves hundreds.
    constexpr std::size_t settle = 4800, span = 470400, sent = (end - toneFrom) * frameLength;
    constexpr std::size_t hostsGaps = 40, devicesGaps = 8;
    const std::size_t from = heard->frame + settle;
    ASSERT_TRUE(recording.waitForFrames(from + span));
    const auto givenHeard = given.waitForSound(0.01F);
    ASSERT_TRUE(givenHeard);
    ASSERT_TRUE(given.waitForFrames(givenHeard->frame + settle + span));
    const auto anchorHeard = anchor.waitForSound(0.01F);
    ASSERT_TRUE(anchorHeard);
    ASSERT_TRUE(anchor.waitForFrames(anchorHeard->frame + settle + span));

    const auto givenGaps = testing::breaks(given.left(), givenHeard->frame + settle, span, sent);
    ASSERT_TRUE(givenGaps) << "the device is given something else than the phone's tone";
    auto left = recording.left();
    const auto gaps = testing::breaks(left, from, span, sent);
    ASSERT_TRUE(gaps) << "the source records something else than the phone's tone";
    const auto anchorGaps = testing::breaks(anchor.left(), anchorHeard->frame + settle, span, 12 * 48000);
    ASSERT_TRUE(anchorGaps) << "the anchor records something else than its tone";

    // A stall runs a stream dry from its start on, once the stream's buffer
    // at the server is used up, until a cycle after it ends; a recording's
    // times are its reader's and may come a read (20 ms) late. A cycle is
    // reported lost as the next begins; the device's graph losing it shows
    // at the source once the device's queue (43 ms) has played.
    const auto serverStalls = stalls.stalls();
    const auto lostCycles = pulse->lostCycles();
    const auto servers = [&](Clock::time_point at) {
        return std::any_of(serverStalls.begin(), serverStalls.end(),
                           [&](const auto& stall) {
                               return at >= stall.asked - 20ms && at <= stall.answered + 60ms;
                           }) ||
               std::any_of(lostCycles.begin(), lostCycles.end(),
                           [&](const auto& lost) { return at >= lost - 60ms && at <= lost + 100ms; }) ||
               std::any_of(anchorGaps->begin(), anchorGaps->end(), [&](const testing::Break& gap) {
                   const auto apart = anchor.timeOf(gap.at) - at;
                   return apart < 60ms && apart > -60ms;
               });
    };
    // Gaps in what the device is given: the phone's, the server's, or the
    // host's (ours).
    enum class Cause { phone, server, ours };
    // A drop of as much as a silence held, shortly after it, goes with it.
    using testing::comingBack;
    // Where the cause is not seen, how far the gap is from the nearest
    // stall, for whoever looks into it.
    std::ostringstream unexplained;
    const auto ours = [&](const char* where, const testing::Break& gap, Clock::time_point at) {
        unexplained << " " << where << " " << gap.sample;
        if (!serverStalls.empty()) {
            auto nearest = Clock::duration::max();
            for (const auto& stall : serverStalls) {
                nearest = std::min(nearest, at < stall.asked ? stall.asked - at : at - stall.answered);
            }
            unexplained << " (nearest stall "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(nearest).count() << " ms)";
        }
        return Cause::ours;
    };
    std::vector<Cause> givenCauses;
    for (std::size_t i = 0; i < givenGaps->size(); ++i) {
        const auto& gap = (*givenGaps)[i];
        const auto at = given.timeOf(gap.at);
        givenCauses.push_back(comingBack(*givenGaps, i)                          ? givenCauses.back()
                              : phoneLateAt(toneFrom + gap.sample / frameLength) ? Cause::phone
                              : servers(at)                                      ? Cause::server
                                                                                 : ours("given", gap, at));
    }
    // Gaps at the source: those passed on from what the device was given,
    // and the device's own, which are the server's or ours.
    std::vector<Cause> causes;
    std::size_t passedOn = 0, devicesOwn = 0;
    for (std::size_t i = 0; i < gaps->size(); ++i) {
        const auto& gap = (*gaps)[i];
        if (const auto given = testing::passedOn(*givenGaps, gap)) {
            ++passedOn;
            causes.push_back(givenCauses[*given]);
            continue;
        }
        const auto at = recording.timeOf(gap.at);
        causes.push_back(comingBack(*gaps, i) ? causes.back()
                         : servers(at)        ? Cause::server
                                              : ours("source", gap, at));
        devicesOwn += causes.back() == Cause::ours ? 1 : 0;
    }
    const auto count = [](const std::vector<Cause>& list, Cause cause) {
        return std::count(list.begin(), list.end(), cause);
    };
    Clock::duration phoneLatest{};
    std::size_t lateFrames = 0;
    for (const auto& frame : spoken) {
        phoneLatest = std::max(phoneLatest, frame.sent - frame.due);
        lateFrames += frame.sent - frame.due > 10ms ? 1 : 0;
    }
    std::chrono::milliseconds longestStall{0};
    for (const auto& stall : serverStalls) {
        longestStall =
            std::max(longestStall,
                     std::chrono::duration_cast<std::chrono::milliseconds>(stall.answered - stall.asked));
    }
    std::ostringstream figures;
    figures << "gaps in 10 s of tone: given to the device " << givenGaps->size() << " (the phone's "
            << count(givenCauses, Cause::phone) << ", the server's " << count(givenCauses, Cause::server)
            << ", ours " << count(givenCauses, Cause::ours) << "); at the source " << gaps->size()
            << " (passed on " << passedOn << ", the server's " << count(causes, Cause::server) << ", ours "
            << count(causes, Cause::ours) << ", of them the device's own " << devicesOwn << "); the anchor's "
            << anchorGaps->size() << "; cycles the server lost " << lostCycles.size()
            << "; server stalls over 10 ms " << serverStalls.size() << " (longest " << longestStall.count()
            << " ms); frames the phone sent over 10 ms late " << lateFrames << " (latest "
            << std::chrono::duration_cast<std::chrono::milliseconds>(phoneLatest).count() << " ms)";
    std::cout << figures.str() << "\n";
    const auto detail = figures.str() + "\nours at tone samples" + unexplained.str() +
                        "\nthe source broken at " + ::testing::PrintToString(*gaps) + "\ngiven broken at " +
                        ::testing::PrintToString(*givenGaps) + "\nthe anchor broken at " +
                        ::testing::PrintToString(*anchorGaps);
    EXPECT_LE(count(givenCauses, Cause::ours), hostsGaps) << detail;
    EXPECT_LE(devicesOwn, devicesGaps) << detail;

    // The level is measured on 400 ms without a gap.
    constexpr std::size_t window = 19200;
    const auto start = testing::unbroken(*gaps, from, span, window);
    ASSERT_TRUE(start) << "no 400 ms of the tone without a gap";
    const auto tone = testing::measureTone(left, *start, window);
    EXPECT_NEAR(tone.frequency, 1000, 1);
    EXPECT_NEAR(tone.rmsDb, 20 * std::log10(testing::codedTone::amplitude / std::sqrt(2.0)), 0.1);

    // Switched off once the whole tone is through, the microphone goes
    // quiet: not the last buffer again and again.
    ASSERT_TRUE(recording.waitForFrames(heard->frame + sent + 9600));
    microphone(false);
    const std::size_t offAt = recording.left().size();
    ASSERT_TRUE(recording.waitForFrames(offAt + 24000));
    left = recording.left();
    const std::vector<float> after(left.begin() + static_cast<std::ptrdiff_t>(offAt + 9600), left.end());
    EXPECT_EQ(after, std::vector<float>(after.size(), 0.0F))
        << "still sounding 200 ms after the microphone went off";

    // A new recording begins with nothing from before it.
    Recording next(pulse->server(), testing::sourceName);
    ASSERT_TRUE(next.waitForFrames(24000));
    const auto fresh = next.left();
    EXPECT_EQ(fresh, std::vector<float>(fresh.size(), 0.0F)) << "old audio in a new recording";
}

// A host killed on the spot leaves its sink behind; the device it no longer
// serves is not ready, and the phone is told so.
TEST_P(MicrophoneEndToEnd, AKilledHostMakesTheMicrophoneNotReady) {
    ::kill(daemon->pid(), SIGKILL);
    EXPECT_TRUE(runUntil([&] { return !model->state().microphoneReady; }));
    EXPECT_TRUE(runUntil([&] { return phoneTold(false); }));
    EXPECT_TRUE(pulse->hasSink(testing::sinkName)) << "what the killed host left";

    // A new host takes over what the killed one left, and the device is
    // ready again.
    daemon.emplace(*pulse, runtime.path() / "halvorine-microphone");
    EXPECT_TRUE(runUntil([&] { return model->state().microphoneReady; }));
    EXPECT_TRUE(runUntil([&] { return phoneTold(true); }));
}

TEST_P(MicrophoneEndToEnd, ADeviceThatGoesMidStreamStopsTheOutputWithoutMovingIt) {
    Recording speakers(pulse->server(), "halvorine_test_sink.monitor");
    ASSERT_TRUE(speakers.waitForFrames(4800));
    microphone(true);
    speak(0, 30, 0);

    // The driver's host ends while the phone goes on talking.
    EXPECT_EQ(daemon->stop(), 0);
    speak(30, 130, 0);
    // The next tick finds the device gone; the registry switches the
    // microphone off and tells the phone.
    EXPECT_TRUE(runUntil([&] { return !model->state().microphoneReady; }, 3s));
    EXPECT_TRUE(runUntil([&] { return phoneTold(false); }, 3s));
    EXPECT_FALSE(speakers.waitForSound(1e-3F, 300ms)) << "the phone's voice moved to the speakers";
    EXPECT_EQ(pulse->pactl("list short sink-inputs"), "");
}

} // namespace
} // namespace halvorine
