// The microphone playback against a sound server of the test's own, whose
// sink of the microphone's name is a plain null sink: what reaches it is
// recorded from its monitor with parec, sample for sample.
#include "halvorine/platform/pulse_microphone_playback.hpp"
#include "private_pulse.hpp"
#include "temporary_folder.hpp"
#include "test_services.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::PrivatePulse;
using testing::Recording;
using testing::waitUntil;
using Availability = MicrophonePlayback::Availability;

// The playback's answer once the server gave one: a loaded machine may keep
// a live server from answering within the playback's timeout, which is no
// answer about the device.
Availability answered(PulseMicrophonePlayback& playback) {
    Availability answer = Availability::unanswered;
    waitUntil([&] { return (answer = playback.availability()) != Availability::unanswered; });
    return answer;
}

const std::string microphoneSink = "module-null-sink sink_name=app.halvorine.microphone.device rate=48000 "
                                   "channels=2 format=float32le norewinds=1";
const std::string microphoneMonitor = "app.halvorine.microphone.device.monitor";

// A stand-in for the microphone's audio-server host: a recording of the
// sink's monitor, marked as the host marks its streams.
class HostStandIn {
  public:
    explicit HostStandIn(const PrivatePulse& pulse)
        : recorder_({"parec", "--server=" + pulse.server(), "--device=" + microphoneMonitor,
                     "--property=application.id=" + std::string(PulseMicrophonePlayback::hostID), "--raw",
                     "/dev/null"},
                    {}) {}
    bool started() const { return recorder_.started(); }

  private:
    testing::Child recorder_;
};

// What an output reported, from the loop's thread.
struct Reports {
    mutable std::mutex mutex;
    std::vector<std::size_t> played;
    int failures = 0;

    MicrophonePlayback::Events events() {
        return {.played =
                    [this](std::size_t buffer) {
                        std::lock_guard lock(mutex);
                        played.push_back(buffer);
                    },
                .failed =
                    [this] {
                        std::lock_guard lock(mutex);
                        ++failures;
                    }};
    }
    std::vector<std::size_t> playedSoFar() const {
        std::lock_guard lock(mutex);
        return played;
    }
    int failuresSoFar() const {
        std::lock_guard lock(mutex);
        return failures;
    }
};

// `frames` stereo frames, left and right distinct and never silent, none
// the same as in another buffer of the test.
std::vector<float> samples(std::size_t frames, int buffer) {
    std::vector<float> out;
    for (std::size_t i = 0; i < frames; ++i) {
        const float value = 0.1F + 0.0001F * static_cast<float>(i) + 0.1F * static_cast<float>(buffer);
        out.push_back(value);
        out.push_back(-value);
    }
    return out;
}

// A server with the microphone's sink, served by a stand-in host, its
// monitor recorded, and the playback on that server.
struct ServedSink {
    explicit ServedSink(testing::SoundServer kind = testing::sessionSoundServer())
        : pulse("load-module " + microphoneSink + "\n", kind), host(pulse),
          recording(pulse.server(), microphoneMonitor), playback({.server = pulse.server()}) {}
    // Whether the monitor records and the playback finds the device served.
    bool ready() {
        return pulse.ready() && recording.waitForFrames(4800) &&
               waitUntil([&] { return playback.availability() == Availability::available; });
    }

    PrivatePulse pulse;
    HostStandIn host;
    Recording recording;
    PulseMicrophonePlayback playback;
};

// The left channel of buffers of samples(), one after the other, as
// (frames, buffer) pairs.
std::vector<float> leftOf(std::initializer_list<std::pair<std::size_t, int>> buffers) {
    std::vector<float> left;
    for (const auto& [frames, buffer] : buffers) {
        const auto all = samples(frames, buffer);
        for (std::size_t i = 0; i < all.size(); i += 2) {
            left.push_back(all[i]);
        }
    }
    return left;
}

// `count` samples of a recording's left channel from `from` on.
std::vector<float> slice(const std::vector<float>& left, std::size_t from, std::size_t count) {
    return {left.begin() + static_cast<std::ptrdiff_t>(from),
            left.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Available means served: the sink is there and a host records it. A host
// killed on the spot leaves its sink behind, and nothing would come out of
// the device.
TEST(PulseMicrophonePlayback, TheDeviceIsAvailableExactlyWhileItsSinkIsThereAndServed) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    PulseMicrophonePlayback playback({.server = pulse.server()});
    Reports reports;
    EXPECT_EQ(answered(playback), Availability::unavailable);
    EXPECT_EQ(playback.open(reports.events()), nullptr) << "never the default sink instead";
    EXPECT_EQ(pulse.pactl("list short sink-inputs"), "");

    const auto module = pulse.pactl("load-module " + microphoneSink);
    ASSERT_TRUE(module);
    EXPECT_EQ(answered(playback), Availability::unavailable) << "a sink nobody serves";
    EXPECT_EQ(playback.open(reports.events()), nullptr);
    {
        HostStandIn host(pulse);
        ASSERT_TRUE(host.started());
        EXPECT_TRUE(waitUntil([&] { return playback.availability() == Availability::available; }));
        // Any other program recording the monitor is no host.
        Recording other(pulse.server(), microphoneMonitor);
        ASSERT_TRUE(other.waitForFrames(480));
    }
    EXPECT_TRUE(waitUntil([&] { return playback.availability() == Availability::unavailable; }))
        << "the host is gone, its sink is not";
    HostStandIn host(pulse);
    ASSERT_TRUE(waitUntil([&] { return playback.availability() == Availability::available; }));
    ASSERT_TRUE(pulse.pactl("unload-module " + *module));
    EXPECT_EQ(answered(playback), Availability::unavailable);

    // A server that went and came back is asked on a new connection.
    pulse.kill();
    EXPECT_EQ(answered(playback), Availability::unavailable);
    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(pulse.pactl("load-module " + microphoneSink));
    HostStandIn again(pulse);
    EXPECT_TRUE(waitUntil([&] { return playback.availability() == Availability::available; }));
    EXPECT_NE(playback.open(reports.events()), nullptr);

    TemporaryFolder nowhere;
    PulseMicrophonePlayback noServer({.server = "unix:" + (nowhere.path() / "native").string()});
    EXPECT_EQ(answered(noServer), Availability::unavailable);
    EXPECT_EQ(noServer.open(reports.events()), nullptr);
}

// A server too busy to answer in time says nothing about the device: it is
// neither there nor gone.
TEST(PulseMicrophonePlayback, AServerThatDoesNotAnswerInTimeLeavesTheQuestionOpen) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse("load-module " + microphoneSink + "\n");
    ASSERT_TRUE(pulse.ready());
    HostStandIn host(pulse);
    PulseMicrophonePlayback playback({.server = pulse.server(), .timeout = 300ms});
    ASSERT_TRUE(waitUntil([&] { return playback.availability() == Availability::available; }));

    pulse.pause();
    EXPECT_EQ(playback.availability(), Availability::unanswered) << "on a connection made before";
    PulseMicrophonePlayback fresh({.server = pulse.server(), .timeout = 300ms});
    EXPECT_EQ(fresh.availability(), Availability::unanswered) << "on a connection under way";
    pulse.resume();
    EXPECT_TRUE(waitUntil([&] { return playback.availability() == Availability::available; }));
    EXPECT_TRUE(waitUntil([&] { return fresh.availability() == Availability::available; }));
}

TEST(PulseMicrophonePlayback, PlaysBuffersUnchangedFromStartAndReportsThemInOrder) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    ServedSink sink;
    ASSERT_TRUE(sink.ready());
    auto& [pulse, host, recording, playback] = sink;
    Reports reports;
    auto output = playback.open(reports.events());
    ASSERT_NE(output, nullptr);
    // All of it before the start: a buffer enqueued after it would have to
    // come within the start threshold, which a loaded machine does not
    // promise, and the recording would hold a gap.
    ASSERT_TRUE(output->enqueue(5, samples(480, 0)));
    ASSERT_TRUE(output->enqueue(2, samples(480, 1)));
    ASSERT_TRUE(output->enqueue(7, samples(4800, 2)));
    // Nothing plays before the start.
    EXPECT_FALSE(recording.waitForSound(1e-3F, 300ms));
    EXPECT_TRUE(reports.playedSoFar().empty());

    ASSERT_TRUE(output->start());
    ASSERT_TRUE(waitUntil([&] { return reports.playedSoFar().size() == 3; }));
    EXPECT_EQ(reports.playedSoFar(), (std::vector<std::size_t>{5, 2, 7}));

    const auto heard = recording.waitForSound();
    ASSERT_TRUE(heard);
    ASSERT_TRUE(recording.waitForFrames(heard->frame + 5760 + 4800));
    const auto left = recording.left();
    const auto expected = leftOf({{480, 0}, {480, 1}, {4800, 2}});
    EXPECT_EQ(slice(left, heard->frame, expected.size()), expected);
    // Run dry, the stream plays silence: nothing is played twice.
    const std::vector<float> after(left.begin() + static_cast<std::ptrdiff_t>(heard->frame + expected.size()),
                                   left.end());
    EXPECT_EQ(after, std::vector<float>(after.size(), 0.0F));
    EXPECT_EQ(reports.failuresSoFar(), 0);

    // Torn down with buffers still waiting: they are never reported. The
    // server is held still meanwhile: running, it plays the buffer within
    // its 100 ms, and a loaded machine can keep the teardown waiting longer.
    pulse.pause();
    EXPECT_TRUE(output->enqueue(1, samples(4800, 3)));
    output.reset();
    pulse.resume();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reports.playedSoFar().size(), 3u);
}

// Started with less than its pre-buffer, as the application starts it on
// the first frames, the output waits for the pre-buffer on every server and
// then plays it whole: a server that played the first frames at once would
// run dry right after them, and the voice would keep only those frames'
// margin against frames that come late.
class PulseMicrophonePlaybackOn : public ::testing::TestWithParam<testing::SoundServer> {};

INSTANTIATE_TEST_SUITE_P(Servers, PulseMicrophonePlaybackOn,
                         ::testing::Values(testing::SoundServer::pulseaudio, testing::SoundServer::pipewire),
                         [](const auto& info) { return std::string(testing::nameOf(info.param)); });

TEST_P(PulseMicrophonePlaybackOn, AStartedOutputPlaysOnceItHoldsItsPrebufferAndThenWithoutABreak) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    if (GetParam() == testing::SoundServer::pipewire) {
        HALVORINE_NEED_SERVICE("HALVORINE_PIPEWIRE", "PipeWire");
    }
    ServedSink sink(GetParam());
    ASSERT_TRUE(sink.ready());
    auto& recording = sink.recording;
    Reports reports;
    auto output = sink.playback.open(reports.events());
    ASSERT_NE(output, nullptr);
    constexpr std::size_t first = 960, rest = 4800;
    static_assert(first < PulseMicrophonePlayback::prebufferFrames &&
                  first + rest >= PulseMicrophonePlayback::prebufferFrames);
    ASSERT_TRUE(output->enqueue(0, samples(first, 0)));
    ASSERT_TRUE(output->start());
    // A server that plays what it holds has played those 20 ms well within
    // this while.
    EXPECT_FALSE(recording.waitForSound(1e-3F, 300ms)) << "played before it held the pre-buffer";
    EXPECT_TRUE(reports.playedSoFar().empty());

    ASSERT_TRUE(output->enqueue(1, samples(rest, 1)));
    // Silence after it: PipeWire's Pulse server plays whole cycles only, and
    // keeps the last part of a cycle until more comes.
    ASSERT_TRUE(output->enqueue(2, std::vector<float>(2 * 4800, 0.0F)));
    ASSERT_TRUE(waitUntil([&] { return reports.playedSoFar().size() >= 2; }));
    const auto reported = reports.playedSoFar();
    EXPECT_EQ(std::vector<std::size_t>(reported.begin(), reported.begin() + 2),
              (std::vector<std::size_t>{0, 1}));
    const auto heard = recording.waitForSound();
    ASSERT_TRUE(heard);
    ASSERT_TRUE(recording.waitForFrames(heard->frame + first + rest + 4800));
    const auto expected = leftOf({{first, 0}, {rest, 1}});
    EXPECT_EQ(slice(recording.left(), heard->frame, expected.size()), expected)
        << "broken between the first frames and the rest";
    EXPECT_EQ(reports.failuresSoFar(), 0);
}

TEST(PulseMicrophonePlayback, ASinkThatGoesFailsTheOutputInsteadOfMovingIt) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    const auto module = pulse.pactl("load-module " + microphoneSink);
    ASSERT_TRUE(module);
    HostStandIn host(pulse);
    Recording speakers(pulse.server(), "halvorine_test_sink.monitor");
    ASSERT_TRUE(speakers.waitForFrames(4800));

    PulseMicrophonePlayback playback({.server = pulse.server()});
    Reports reports;
    ASSERT_TRUE(waitUntil([&] { return playback.availability() == Availability::available; }));
    auto output = playback.open(reports.events());
    ASSERT_NE(output, nullptr);
    for (std::size_t buffer = 0; buffer < 3; ++buffer) {
        ASSERT_TRUE(output->enqueue(buffer, samples(4800, static_cast<int>(buffer))));
    }
    ASSERT_TRUE(output->start());
    ASSERT_TRUE(waitUntil([&] { return !reports.playedSoFar().empty(); }));

    ASSERT_TRUE(pulse.pactl("unload-module " + *module));
    ASSERT_TRUE(waitUntil([&] { return reports.failuresSoFar() == 1; }));
    EXPECT_FALSE(output->enqueue(3, samples(480, 3)));
    EXPECT_FALSE(output->start());
    // What was left to play would be on the speakers by now.
    EXPECT_FALSE(speakers.waitForSound(1e-3F, 500ms));
    EXPECT_EQ(pulse.pactl("list short sink-inputs"), "");
    EXPECT_EQ(reports.failuresSoFar(), 1);
}

} // namespace
} // namespace halvorine
