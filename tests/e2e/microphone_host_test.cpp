// The microphone's audio-server host as the user's service manager runs it,
// against a sound server of the test's own: what is played into its sink
// comes out of its source through the plug-in, it comes back with a
// restarted server, and it withdraws both when told to end.
#include "microphone_host.hpp"
#include "private_pulse.hpp"
#include "temporary_folder.hpp"
#include "test_services.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::MicrophoneHost;
using testing::PrivatePulse;
using testing::Recording;
using testing::sinkName;
using testing::sourceName;
using testing::waitUntil;

// Plays two seconds of a 1 kHz tone into the sink and checks what the source
// gives: the tone, at its level, without more than a gap or two.
void expectToneThrough(const PrivatePulse& pulse) {
    Recording recording(pulse.server(), sourceName);
    ASSERT_TRUE(recording.waitForFrames(4800)) << "the source records";
    constexpr double amplitude = 0.5;
    const auto wav = pulse.folder() / "tone.wav";
    testing::writeTone(wav, 1000, amplitude, 2);
    Child player({"paplay", "--server=" + pulse.server(), "--device=" + sinkName, wav.string()}, {});
    ASSERT_TRUE(player.started());

    const auto heard = recording.waitForSound();
    ASSERT_TRUE(heard);
    // 100 ms to settle, then 800 ms measured within the next 1.8 s. A
    // pipeline that drops pieces leaves a gap in every one of them; a gap or
    // two is a moment the loaded machine did not run the host or the server
    // in time, silence in the recording that the measure must not take for
    // a slower tone.
    constexpr std::size_t settle = 4800, span = 86400, window = 38400;
    const std::size_t from = heard->frame + settle;
    ASSERT_TRUE(recording.waitForFrames(from + span));
    const auto left = recording.left();
    EXPECT_LE(testing::gaps(left, heard->frame, settle + span).size(), 2u) << "gaps in the tone";
    const auto start = testing::gaplessStretch(left, from, span, window);
    ASSERT_TRUE(start) << "no 800 ms of the tone without a gap";
    const auto tone = testing::measureTone(left, *start, window);
    EXPECT_NEAR(tone.frequency, 1000, 5);
    EXPECT_NEAR(tone.rmsDb, 20 * std::log10(amplitude / std::sqrt(2.0)), 1.0);
}

TEST(MicrophoneHostProcess, PublishesTheDeviceAndCarriesAToneFromItsSinkToItsSource) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    TemporaryFolder runtime;
    const auto folder = runtime.path() / "halvorine-microphone";
    MicrophoneHost host(pulse, folder);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitUntil([&] { return pulse.hasSink(sinkName) && pulse.hasSource(sourceName); }));
    EXPECT_EQ(pulse.sourceDescription(sourceName), "Halvorine Microphone");
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    expectToneThrough(pulse);

    // One host per folder: a second one leaves the first alone.
    Child second({HALVORINE_MICROPHONE_HOST, "--module", HALVORINE_MICROPHONE_MODULE, "--runtime-dir",
                  folder.string(), "--server", pulse.server()},
                 {});
    std::optional<int> refused;
    ASSERT_TRUE(waitUntil([&] { return (refused = second.ended()).has_value(); }));
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(pulse.hasSink(sinkName));

    // The server goes and comes back: the host publishes again.
    pulse.kill();
    ASSERT_TRUE(pulse.start());
    ASSERT_TRUE(waitUntil([&] { return pulse.hasSink(sinkName) && pulse.hasSource(sourceName); }));
    expectToneThrough(pulse);

    EXPECT_EQ(host.stop(), 0) << "a clean exit";
    EXPECT_FALSE(pulse.hasSink(sinkName));
    EXPECT_FALSE(pulse.hasSource(sourceName));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().extension(), ".pipe") << entry.path() << " left behind";
    }
}

TEST(MicrophoneHostProcess, AHostKilledOnTheSpotIsReplacedWithoutDoubles) {
    HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready());
    TemporaryFolder runtime;
    const auto folder = runtime.path() / "halvorine-microphone";
    {
        MicrophoneHost killed(pulse, folder);
        ASSERT_TRUE(waitUntil([&] { return pulse.hasSink(sinkName) && pulse.hasSource(sourceName); }));
        ::kill(killed.pid(), SIGKILL);
    }
    // It had no chance to withdraw anything.
    ASSERT_TRUE(pulse.hasSink(sinkName));

    // The indices of the modules that carry our sink or source.
    const auto ours = [&] {
        std::set<std::string> indices;
        std::istringstream lines(pulse.pactl("list short modules").value_or(""));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("_name=app.halvorine.microphone.") != std::string::npos) {
                indices.insert(line.substr(0, line.find('\t')));
            }
        }
        return indices;
    };
    const auto left = ours();
    ASSERT_EQ(left.size(), 2u);

    // The new host removes what the old one left and loads its own: one sink
    // and one source, and the tone goes through them.
    MicrophoneHost host(pulse, folder);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitUntil([&] {
        const auto now = ours();
        return now.size() == 2 && std::none_of(now.begin(), now.end(), [&](const std::string& index) {
                   return left.count(index) > 0;
               });
    }));
    expectToneThrough(pulse);
    EXPECT_EQ(ours().size(), 2u);
    EXPECT_EQ(host.stop(), 0);
}

} // namespace
} // namespace halvorine
