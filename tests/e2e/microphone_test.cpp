// A phone's microphone all the way to a recording program: a test phone
// speaks through a real session to the host controller, whose microphone
// output plays into the sink of halvorine-microphone-host on a sound server
// of the test's own (PulseAudio, and PipeWire's Pulse server), and parec
// records the source "Halvorine Microphone". The engine thread is the test's
// own, sending the phone's frames as a phone would, in real time.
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
#include "temporary_folder.hpp"

#include <asio.hpp>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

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
    std::optional<testing::TestPhone> phone;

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
        phone.emplace(AsioConnection::connect(network.context(),
                                              testing::TestPhone::parameters(credential(1)), "127.0.0.1",
                                              *model->sessionPort()),
                      engineExecutor, credential(1));
        ASSERT_TRUE(runUntil([&] { return phone->admitted() && phone->welcome().microphoneReady == true; }));
    }

    void TearDown() override {
        if (model) {
            bool done = false;
            model->shutdown([&] { done = true; });
            EXPECT_TRUE(runUntil([&] { return done; }));
            model.reset();
        }
        if (phone) {
            EXPECT_TRUE(runUntil([&] { return phone->closed(); }));
            phone.reset();
        }
        engine.poll();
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

    // Sends frames [from, to) one every 10 ms from now on, running the
    // engine in between.
    void speak(std::uint64_t from, std::uint64_t to, std::uint64_t toneFrom) {
        const auto start = Clock::now();
        for (std::uint64_t index = from; index < to; ++index) {
            const auto due = start + (index - from) * 10ms;
            while (Clock::now() < due) {
                engine.run_for(1ms);
            }
            phone->peer->sendMicrophone(phoneFrame(index, toneFrom));
        }
    }

    void microphone(bool on) {
        phone->peer->send(Wire::Kind::microphoneControl, on);
        engine.run_for(20ms);
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, MicrophoneEndToEnd,
                         ::testing::Values(SoundServer::pulseaudio, SoundServer::pipewire),
                         [](const auto& info) { return std::string(testing::nameOf(info.param)); });

// Ten seconds of the phone's tone reach a recording program at the phone's
// level, without a gap, and stop with the microphone; a recording begun
// afterwards hears nothing of it.
TEST_P(MicrophoneEndToEnd, APhonesToneReachesTheRecordingWholeAndStopsWithTheMicrophone) {
    Recording recording(pulse->server(), testing::sourceName);
    ASSERT_TRUE(recording.waitForFrames(4800)) << "the source records";
    // What the host is given: the engine's output as the device's sink
    // plays it.
    Recording given(pulse->server(), testing::sinkName + ".monitor");
    ASSERT_TRUE(given.waitForFrames(4800));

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
    // sent it, sample for sample, and nothing else but what a busy machine
    // makes. "No gap" is not asserted yet: with a busy loop on every core of
    // a machine that others load as well, the threads that are not real-time
    // (this test's own, which sends as the phone and runs the engine that
    // hands the frames on, and the sound server's main thread, which moves
    // every stream's data between the programs and the server) are now and
    // then not run for 40 to 300 ms, longer than any buffer the delay
    // allows. Found by stage over ten runs with a busy loop per core:
    // - A gap in what the device is given is the engine's output running
    //   dry: the sender late by more than the output's 80 ms (most of them),
    //   the frames it then held back dropped at the backlog limit, or the
    //   server's main thread not run. PipeWire's graph also misses whole
    //   cycles on its own, dropping their samples without a zero left
    //   behind (a plain player with 100 ms buffered makes gaps there too).
    // - What runs the engine's stream late runs the device's streams late as
    //   well (the host's recording came up to 107 ms late), so the source
    //   may hold up to as many gaps again, and a few a sound server makes on
    //   its own. Each stall the device's queue does not ride out shows twice
    //   at the source: the silence while it ran dry, and the drop of as much
    //   again when the delay comes back down.
    // A way that drops pieces leaves hundreds. The level is measured on
    // 400 ms without a gap.
    constexpr std::size_t settle = 4800, span = 470400, sent = (end - toneFrom) * frameLength;
    const std::size_t serverGaps = GetParam() == SoundServer::pipewire ? 8 : 2;
    const std::size_t outputGaps = GetParam() == SoundServer::pipewire ? 32 : 8;
    const std::size_t from = heard->frame + settle;
    ASSERT_TRUE(recording.waitForFrames(from + span));
    const auto givenHeard = given.waitForSound(0.01F);
    ASSERT_TRUE(givenHeard);
    ASSERT_TRUE(given.waitForFrames(givenHeard->frame + settle + span));
    const auto givenGaps = testing::breaks(given.left(), givenHeard->frame + settle, span, sent);
    ASSERT_TRUE(givenGaps) << "the device is given something else than the phone's tone";
    EXPECT_LE(givenGaps->size(), outputGaps)
        << "the engine's output broke the tone at " << ::testing::PrintToString(*givenGaps);
    auto left = recording.left();
    const auto gaps = testing::breaks(left, from, span, sent);
    ASSERT_TRUE(gaps) << "the source records something else than the phone's tone";
    EXPECT_LE(gaps->size(), 2 * (givenGaps->size() + serverGaps))
        << "the tone broken at " << ::testing::PrintToString(*gaps) << ", given broken at "
        << ::testing::PrintToString(*givenGaps);
    std::cout << "gaps in 10 s of tone: given to the device " << givenGaps->size() << ", at the source "
              << gaps->size() << "\n";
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
    EXPECT_TRUE(runUntil([&] { return phone->welcome().microphoneReady == false; }));
    EXPECT_TRUE(pulse->hasSink(testing::sinkName)) << "what the killed host left";

    // A new host takes over what the killed one left, and the device is
    // ready again.
    daemon.emplace(*pulse, runtime.path() / "halvorine-microphone");
    EXPECT_TRUE(runUntil([&] { return model->state().microphoneReady; }));
    EXPECT_TRUE(runUntil([&] { return phone->welcome().microphoneReady == true; }));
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
    EXPECT_TRUE(runUntil([&] { return phone->welcome().microphoneReady == false; }, 3s));
    EXPECT_FALSE(speakers.waitForSound(1e-3F, 300ms)) << "the phone's voice moved to the speakers";
    EXPECT_EQ(pulse->pactl("list short sink-inputs"), "");
}

} // namespace
} // namespace halvorine
