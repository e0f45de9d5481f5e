#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/testing/fake_cursor_source.hpp"
#include "halvorine/engine/testing/fake_display_capture.hpp"
#include "halvorine/engine/testing/fake_video_encoder.hpp"
#include "halvorine/platform/pulse_system_audio_source.hpp"
#include "private_pulse.hpp"
#include "temporary_folder.hpp"
#include "test_services.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using testing::Child;
using testing::measureTone;
using testing::PrivatePulse;
using testing::waitUntil;
using testing::writeTone;

// What the tests play: a 1 kHz tone at half of full scale, through the
// server's own player into its default output or the named one.
constexpr double toneAmplitude = 0.5;
std::unique_ptr<Child> playTone(const PrivatePulse& pulse, double seconds, double frequency = 1000,
                                const std::string& sink = "") {
    const auto wav = pulse.folder() / ("tone-" + std::to_string(static_cast<int>(frequency)) + ".wav");
    writeTone(wav, frequency, toneAmplitude, seconds);
    std::vector<std::string> argv{"paplay"};
    if (!sink.empty()) {
        argv.push_back("--device=" + sink);
    }
    argv.push_back(wav.string());
    return std::make_unique<Child>(
        argv, std::vector<std::pair<std::string, std::string>>{{"PULSE_SERVER", pulse.server()}});
}

// 100 ms for a recording to settle once the tone is heard, then 400 ms to
// measure.
constexpr std::size_t settle = 4800, window = 19200;

// Whether one channel of a recording, from the first frame that is not
// silent, holds the 1 kHz tone at the level it was played.
void expectTheTone(const std::vector<float>& left) {
    std::size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) <= 1e-3F) {
        ++onset;
    }
    const testing::ToneMeasure tone = measureTone(left, onset + settle, window);
    EXPECT_NEAR(tone.frequency, 1000, 20);
    EXPECT_NEAR(tone.rmsDb, 20 * std::log10(toneAmplitude / std::sqrt(2.0)), 1.0);
}

// What a run of the source delivered, gathered from its thread.
struct Recording {
    std::mutex mutex;
    std::vector<float> left;
    std::size_t largestPiece = 0;
    std::size_t pieces = 0;
    std::optional<SystemAudioError> error;
    int errors = 0;

    SystemAudioSource::OnPiece onPiece() {
        return [this](std::span<const float> samples, std::size_t frames) {
            std::lock_guard lock(mutex);
            ++pieces;
            largestPiece = std::max(largestPiece, frames);
            EXPECT_EQ(samples.size(), frames * 2);
            for (std::size_t i = 0; i < frames; ++i) {
                left.push_back(samples[2 * i]);
            }
        };
    }
    SystemAudioSource::OnError onError() {
        return [this](SystemAudioError e) {
            std::lock_guard lock(mutex);
            error = e;
            ++errors;
        };
    }
    // Frames since the first that is not silent.
    std::size_t heard() {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (std::fabs(left[i]) > 1e-3F) {
                return left.size() - i;
            }
        }
        return 0;
    }
};

TEST(PulseSystemAudioSource, DeliversWhatTheDefaultOutputPlaysInPiecesAndStopsForGood) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());

    PulseSystemAudioSource source({pulse.server()});
    Recording first;
    std::atomic<bool> stopped = false;
    std::atomic<int> lateCallbacks = 0;
    auto record = first.onPiece();
    source.start(
        [&](std::span<const float> samples, std::size_t frames) {
            if (stopped) {
                ++lateCallbacks;
            }
            record(samples, frames);
        },
        first.onError());

    // Long enough that it still plays after the first run stops, so a
    // callback after stop() would have something to deliver.
    const auto player = playTone(pulse, 3);
    ASSERT_TRUE(player->started());

    ASSERT_TRUE(waitUntil([&] { return first.heard() >= settle + window; }));
    source.stop();
    stopped = true;

    {
        std::lock_guard lock(first.mutex);
        EXPECT_FALSE(first.error.has_value());
        EXPECT_LE(first.largestPiece, SystemAudioSource::maxPieceFrames);
        EXPECT_GT(first.pieces, 1U);
        expectTheTone(first.left);
    }

    // The same source records again; once the new run hears the tone that
    // is still playing, the first run had every chance to call late.
    Recording second;
    source.start(second.onPiece(), second.onError());
    EXPECT_TRUE(waitUntil([&] { return second.heard() >= settle; }));
    source.stop();
    EXPECT_EQ(lateCallbacks, 0);
}

// The same sound through the capture controller, as the phones get it:
// audio frames of 16-bit samples, numbered in order, with the tone and the
// level that was played.
TEST(PulseSystemAudioSource, ThroughTheCaptureControllerTheToneArrivesAsAudioFrames) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());

    auto owner = std::make_shared<ThreadExecutor>("test-owner");
    CaptureController controller(CaptureServices{std::make_shared<testing::FakeDisplayCaptureFactory>(),
                                                 std::make_shared<testing::FakeVideoEncoderFactory>(),
                                                 std::make_shared<testing::FakeCursorSource>(),
                                                 std::make_shared<PulseSystemAudioSourceFactory>(
                                                     PulseSystemAudioSource::Options{pulse.server()})},
                                 CaptureQueues{owner, std::make_shared<ThreadExecutor>("test-capture"),
                                               std::make_shared<ThreadExecutor>("test-audio")});
    std::mutex mutex;
    std::vector<float> left;
    std::vector<std::uint64_t> sequences;
    controller.onAudio = [&](AudioFrame frame, CaptureController::Completion done) {
        {
            std::lock_guard lock(mutex);
            sequences.push_back(frame.sequence);
            for (std::size_t i = 0; i < frame.frameCount(); ++i) {
                const auto sample = static_cast<std::int16_t>(frame.pcm[4 * i] | frame.pcm[4 * i + 1] << 8);
                left.push_back(sample / 32768.0F);
            }
        }
        done();
    };
    std::atomic<bool> failed = false;
    controller.onAudioError = [&](SystemAudioError) { failed = true; };
    std::promise<std::exception_ptr> started;
    owner->post([&] {
        controller.start({.id = 1, .name = "Test", .bounds = {0, 0, 64, 40}, .primary = true},
                         {VideoQuality::balanced}, 1.0,
                         [&](std::exception_ptr error) { started.set_value(error); });
    });
    ASSERT_EQ(started.get_future().get(), nullptr);

    const auto player = playTone(pulse, 2);
    ASSERT_TRUE(player->started());

    std::size_t onset = 0;
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        while (onset < left.size() && std::fabs(left[onset]) <= 1e-3F) {
            ++onset;
        }
        return left.size() >= onset + settle + window;
    }));
    std::promise<void> stopped;
    owner->post([&] { controller.stop([&] { stopped.set_value(); }); });
    stopped.get_future().wait();

    std::lock_guard lock(mutex);
    EXPECT_FALSE(failed);
    // A starved owner (a loaded machine) makes the controller drop what it
    // cannot hold, and the numbering shows the gap; it never repeats or goes
    // back.
    for (std::size_t i = 1; i < sequences.size(); ++i) {
        ASSERT_GT(sequences[i], sequences[i - 1]) << "numbering out of order at " << i;
    }
    const testing::ToneMeasure tone = measureTone(left, onset + settle, window);
    EXPECT_NEAR(tone.frequency, 1000, 20);
    EXPECT_NEAR(tone.rmsDb, 20 * std::log10(toneAmplitude / std::sqrt(2.0)), 1.0);
}

// Whether each record stream on the server is corked, in the server's order
// (the oldest first).
std::vector<bool> corkedStreams(const PrivatePulse& pulse) {
    std::vector<bool> corked;
    std::istringstream listing(pulse.pactl("list source-outputs").value_or(""));
    for (std::string line; std::getline(listing, line);) {
        if (const auto at = line.find("Corked: "); at != std::string::npos) {
            corked.push_back(line.compare(at + 8, 3, "yes") == 0);
        }
    }
    return corked;
}

// Kept ready, the factory has a stream of ours on the server before any run
// asks, held: the server sends it nothing. The run takes that very stream
// and releases it, and the next run's is made ready beside it. A held run
// corks its stream, and its pieces come again once it is released.
TEST(PulseSystemAudioSource, AFactoryKeptReadyHandsTheRunAStreamMadeAhead) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    PulseSystemAudioSourceFactory factory({pulse.server()});
    factory.keepReady(true);
    ASSERT_TRUE(waitUntil([&] { return corkedStreams(pulse) == std::vector<bool>{true}; }));

    auto source = factory.create();
    Recording run;
    source->start(run.onPiece(), run.onError());
    ASSERT_TRUE(waitUntil([&] { return corkedStreams(pulse) == std::vector<bool>{false, true}; }));
    const auto player = playTone(pulse, 5);
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitUntil([&] { return run.heard() >= settle; }));

    source->hold(true);
    ASSERT_TRUE(waitUntil([&] { return corkedStreams(pulse) == std::vector<bool>{true, true}; }));
    source->hold(false);
    ASSERT_TRUE(waitUntil([&] { return corkedStreams(pulse) == std::vector<bool>{false, true}; }));
    const std::size_t before = run.heard();
    EXPECT_TRUE(waitUntil([&] { return run.heard() > before; }));

    source->stop();
    EXPECT_TRUE(waitUntil([&] { return corkedStreams(pulse) == std::vector<bool>{true}; }))
        << "the next run's stream stays ready";
    factory.keepReady(false);
    EXPECT_TRUE(waitUntil([&] { return corkedStreams(pulse).empty(); }));
    std::lock_guard lock(run.mutex);
    EXPECT_FALSE(run.error.has_value());
}

// The source our one record stream is on; empty while there is none.
std::string recordedSource(const PrivatePulse& pulse) {
    const auto outputs = pulse.shortList("source-outputs");
    if (outputs.size() != 1 || outputs[0].size() < 2) {
        return "";
    }
    for (const auto& source : pulse.shortList("sources")) {
        if (source.size() >= 2 && source[0] == outputs[0][1]) {
            return source[1];
        }
    }
    return "";
}

// The index of the module that made this sink; empty when none did.
std::string moduleOf(const PrivatePulse& pulse, const std::string& sink) {
    for (const auto& module : pulse.shortList("modules")) {
        if (module.size() >= 3 && (module[2] + " ").find("sink_name=" + sink + " ") != std::string::npos) {
            return module[0];
        }
    }
    return "";
}

// While a run goes on, the source follows the server's default output: to
// the output the user picks, and to the one the server falls back on when
// the output in use goes away, but never to our own microphone. A second
// tone plays where the source must no longer listen.
TEST(PulseSystemAudioSource, FollowsTheDefaultOutputButNeverOurMicrophone) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    HALVORINE_NEED_SERVICE("HALVORINE_SECOND_SINK", "a second sound output");
    // Every server of the test services' configuration has both outputs,
    // the first the default.
    const std::string first = "halvorine_test_sink", second = testing::env("HALVORINE_SECOND_SINK"),
                      microphone = PulseSystemAudioSource::microphoneSinkName;
    struct Case {
        const char* name;
        // pactl arguments that change the outputs.
        std::function<std::string(const PrivatePulse&)> change;
        // The output the tone must come from, and where a decoy plays.
        std::string heard;
        std::string decoy;
    };
    const Case cases[] = {
        {.name = "the user picks another output",
         .change = [&](const PrivatePulse&) { return "set-default-sink " + second; },
         .heard = second,
         .decoy = first},
        {.name = "the output in use goes away",
         .change = [&](const PrivatePulse& pulse) { return "unload-module " + moduleOf(pulse, first); },
         .heard = second,
         .decoy = ""},
        {.name = "our microphone becomes the default output",
         .change = [&](const PrivatePulse&) { return "set-default-sink " + microphone; },
         .heard = first,
         .decoy = microphone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The microphone's sink only where the case needs it: the server could
        // fall back on it.
        PrivatePulse pulse(c.decoy == microphone ? "load-module module-null-sink sink_name=" + microphone +
                                                       " rate=48000 channels=2\n"
                                                 : "");
        ASSERT_TRUE(pulse.ready());
        PulseSystemAudioSource source({pulse.server()});
        Recording recording;
        source.start(recording.onPiece(), recording.onError());
        ASSERT_TRUE(waitUntil([&] { return recordedSource(pulse) == first + ".monitor"; }));

        ASSERT_TRUE(pulse.pactl(c.change(pulse)));
        ASSERT_TRUE(waitUntil([&] { return recordedSource(pulse) == c.heard + ".monitor"; }))
            << "recording " << recordedSource(pulse);
        {
            std::lock_guard lock(recording.mutex);
            recording.left.clear();
        }
        const auto decoy = c.decoy.empty() ? nullptr : playTone(pulse, 3, 440, c.decoy);
        const auto player = playTone(pulse, 3, 1000, c.heard);
        ASSERT_TRUE(waitUntil([&] { return recording.heard() >= settle + window; }));
        source.stop();

        std::lock_guard lock(recording.mutex);
        EXPECT_FALSE(recording.error.has_value());
        expectTheTone(recording.left);
    }
}

// A run that begins while our own microphone is the default output records
// nothing (that would send the phone its own voice) and says why, once; the
// output the user picks next is followed as any change of the default is.
TEST(PulseSystemAudioSource, SaysWhenOurMicrophoneIsTheDefaultOutputAndFollowsTheNextChoice) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    const std::string first = "halvorine_test_sink", microphone = PulseSystemAudioSource::microphoneSinkName;
    PrivatePulse pulse("load-module module-null-sink sink_name=" + microphone + " rate=48000 channels=2\n" +
                       "set-default-sink " + microphone + "\n");
    ASSERT_TRUE(pulse.ready());
    PulseSystemAudioSource source({pulse.server()});
    Recording recording;
    source.start(recording.onPiece(), recording.onError());
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(recording.mutex);
        return recording.error.has_value();
    }));
    EXPECT_EQ(recordedSource(pulse), "") << "our microphone is never recorded";

    ASSERT_TRUE(pulse.pactl("set-default-sink " + first));
    ASSERT_TRUE(waitUntil([&] { return recordedSource(pulse) == first + ".monitor"; }))
        << "recording " << recordedSource(pulse);
    const auto decoy = playTone(pulse, 3, 440, microphone);
    const auto player = playTone(pulse, 3, 1000, first);
    ASSERT_TRUE(waitUntil([&] { return recording.heard() >= settle + window; }));
    source.stop();

    std::lock_guard lock(recording.mutex);
    EXPECT_EQ(recording.error, SystemAudioError::ownMicrophone);
    EXPECT_EQ(recording.errors, 1);
    expectTheTone(recording.left);
}

struct RefusalCase {
    const char* name;
    // Lines added to the server's configuration; null for no server.
    const char* extra;
    SystemAudioError expected;
};

void PrintTo(const RefusalCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class PulseSystemAudioSourceRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PulseSystemAudioSourceRefuses, SaysWhyOnceAndDeliversNothing) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    const auto& scenario = GetParam();
    std::optional<PrivatePulse> pulse;
    std::string server;
    if (scenario.extra) {
        pulse.emplace(scenario.extra);
        ASSERT_TRUE(pulse->ready());
        server = pulse->server();
    } else {
        TemporaryFolder nowhere;
        server = "unix:" + (nowhere.path() / "native").string();
    }

    PulseSystemAudioSource source({server});
    Recording recording;
    source.start(recording.onPiece(), recording.onError());
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(recording.mutex);
        return recording.error.has_value();
    }));
    source.stop();
    std::lock_guard lock(recording.mutex);
    EXPECT_EQ(recording.error, scenario.expected);
    EXPECT_EQ(recording.errors, 1);
    EXPECT_EQ(recording.pieces, 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, PulseSystemAudioSourceRefuses,
                         ::testing::Values(RefusalCase{"NoServer", nullptr, SystemAudioError::unavailable}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace halvorine
