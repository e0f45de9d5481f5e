// The microphone's audio-server host as the user's service manager runs it,
// against a sound server of the test's own, PulseAudio and PipeWire alike:
// what is played into its sink comes out of its source through the plug-in,
// its IO runs only while the device is used, a new recording hears nothing
// from before it began, it comes back with a restarted server, and it
// withdraws the device when told to end.
#include "microphone_host.hpp"
#include "microphone_signal.hpp"
#include "private_pulse.hpp"
#include "temporary_folder.hpp"
#include "test_services.hpp"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::loopbackName;
using testing::MicrophoneHost;
using testing::PrivatePulse;
using testing::Recording;
using testing::sinkName;
using testing::SoundServer;
using testing::sourceName;
using testing::waitUntil;

// A program playing `wav` into the device's sink, with a buffer that rides
// out a busy machine: its own gaps would be taken for the device's.
Child play(const PrivatePulse& pulse, const std::filesystem::path& wav) {
    return Child(
        {"paplay", "--server=" + pulse.server(), "--device=" + sinkName, "--latency-msec=100", wav.string()},
        {});
}

// Gaps that the device may make on a busy machine in two seconds, beyond
// those in what it was given: PulseAudio one or two; PipeWire runs its
// graphs in cycles of 10.7 ms and misses a few together now and then, with
// nothing of ours between a player and a recorder as well.
std::size_t devicesGaps(const PrivatePulse& pulse) {
    return pulse.kind() == SoundServer::pipewire ? 8 : 2;
}

// Plays two seconds of the coded tone into the sink and follows what the
// source gives against it, sample for sample: the tone, bit-exact, with no
// gap but those a busy machine makes. A gap in what the sink was given is
// the player running dry, and passes on to the source; the gaps the device
// makes on top of those are bounded. A pipeline that drops pieces leaves a
// gap in every one of them.
void expectToneThrough(const PrivatePulse& pulse) {
    Recording recording(pulse.server(), sourceName);
    ASSERT_TRUE(recording.waitForFrames(4800)) << "the source records";
    Recording given(pulse.server(), sinkName + ".monitor");
    ASSERT_TRUE(given.waitForFrames(4800)) << "the sink's monitor records";
    constexpr std::size_t sent = 96000;
    const auto wav = pulse.folder() / "tone.wav";
    testing::codedTone::write(wav, double(sent) / 48000);
    Child player = play(pulse, wav);
    ASSERT_TRUE(player.started());

    const auto heard = recording.waitForSound();
    ASSERT_TRUE(heard);
    const auto givenHeard = given.waitForSound();
    ASSERT_TRUE(givenHeard);
    // 100 ms to settle, then the next 1.8 s.
    constexpr std::size_t settle = 4800, span = 86400;
    ASSERT_TRUE(recording.waitForFrames(heard->frame + settle + span));
    ASSERT_TRUE(given.waitForFrames(givenHeard->frame + settle + span));
    const auto gaps = testing::breaks(recording.left(), heard->frame + settle, span, sent);
    ASSERT_TRUE(gaps) << "the source gives something else than the tone";
    const auto givenGaps = testing::breaks(given.left(), givenHeard->frame + settle, span, sent);
    ASSERT_TRUE(givenGaps) << "the sink is given something else than the tone";
    EXPECT_LE(testing::devicesOwn(*givenGaps, *gaps), devicesGaps(pulse))
        << "the source broken at " << ::testing::PrintToString(*gaps) << ", given broken at "
        << ::testing::PrintToString(*givenGaps);
    // Most of it is the tone: a source that gave its own sound, or the tone
    // at another level, would be broken all along.
    EXPECT_LT(testing::brokenSamples(*gaps), span / 4) << ::testing::PrintToString(*gaps);
}

// The host's streams on the server, as pactl lists them: the connection
// (client) each is on, its name, and whether it is corked. None when pactl
// failed.
struct HostStream {
    std::string kind;
    std::string client;
    std::string name;
    std::optional<bool> corked;
};
std::optional<std::vector<HostStream>> hostStreams(const PrivatePulse& pulse) {
    std::vector<HostStream> streams;
    for (const char* kind : {"sink-inputs", "source-outputs"}) {
        const auto list = pulse.pactl(std::string("list ") + kind);
        if (!list) {
            return std::nullopt;
        }
        // Each stream's client and corked lines come before its properties.
        HostStream stream;
        bool host = false;
        const auto ended = [&] {
            if (std::exchange(host, false)) {
                streams.push_back(stream);
            }
            stream = HostStream{.kind = kind, .client = {}, .name = {}, .corked = {}};
        };
        ended();
        std::istringstream lines(*list);
        for (std::string line; std::getline(lines, line);) {
            const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
            if (text.starts_with("Sink Input #") || text.starts_with("Source Output #")) {
                ended();
            } else if (text.starts_with("Client: ")) {
                stream.client = text.substr(8);
            } else if (text.starts_with("Corked: ")) {
                stream.corked = text == "Corked: yes";
            } else if (text.starts_with("media.name = ")) {
                stream.name = text.substr(13);
            } else if (text == "application.id = \"app.halvorine.microphone.host\"") {
                host = true;
            }
        }
        ended();
    }
    return streams;
}

// Whether the host's IO runs: its recording uncorked. None while it has no
// streams on the server.
std::optional<bool> hostRunning(const PrivatePulse& pulse) {
    const auto streams = hostStreams(pulse);
    std::optional<bool> running;
    for (const auto& stream : streams.value_or(std::vector<HostStream>{})) {
        if (stream.kind == "source-outputs" && stream.corked) {
            running = !*stream.corked;
        }
    }
    return running;
}

class MicrophoneHostProcess : public ::testing::TestWithParam<SoundServer> {
  protected:
    void SetUp() override {
        HALVORINE_NEED_SERVICE("HALVORINE_PULSE", "PulseAudio");
        if (GetParam() == SoundServer::pipewire) {
            HALVORINE_NEED_SERVICE("HALVORINE_PIPEWIRE", "PipeWire");
        }
        pulse.emplace("", GetParam());
        ASSERT_TRUE(pulse->ready());
    }

    std::optional<PrivatePulse> pulse;
    TemporaryFolder runtime;
    std::filesystem::path folder = runtime.path() / "halvorine-microphone";

    bool published() const {
        return pulse->hasSink(sinkName) && pulse->hasSink(loopbackName) && pulse->hasSource(sourceName);
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, MicrophoneHostProcess,
                         ::testing::Values(SoundServer::pulseaudio, SoundServer::pipewire),
                         [](const auto& info) { return std::string(testing::nameOf(info.param)); });

TEST_P(MicrophoneHostProcess, PublishesTheDeviceAndCarriesAToneFromItsSinkToItsSource) {
    MicrophoneHost host(*pulse, folder);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitUntil([&] { return published(); }));
    EXPECT_EQ(pulse->sourceDescription(sourceName), "Halvorine Microphone");
    // The plumbing behind it is no speaker of that name.
    EXPECT_NE(pulse->sinkDescription(loopbackName), "Halvorine Microphone");
    EXPECT_NE(pulse->sinkDescription(sinkName), "Halvorine Microphone");
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    expectToneThrough(*pulse);
    // What the host records of its sink has a connection to itself: PipeWire's
    // Pulse server keeps back what a connection records while anything else
    // waits to be sent on it, and the loop-back's requests, the answers and
    // the news of other streams held the device's blocks back by up to
    // 100 ms, for whole uses now and then.
    const auto streams = hostStreams(*pulse);
    ASSERT_TRUE(streams);
    std::map<std::string, std::vector<std::string>> byConnection;
    for (const auto& stream : *streams) {
        byConnection[stream.client].push_back(stream.name);
    }
    const auto recording = std::find_if(byConnection.begin(), byConnection.end(), [](const auto& connection) {
        return std::find(connection.second.begin(), connection.second.end(), "\"Microphone device\"") !=
               connection.second.end();
    });
    ASSERT_NE(recording, byConnection.end()) << "the host records its sink";
    EXPECT_EQ(recording->second.size(), 1U) << ::testing::PrintToString(recording->second);
    EXPECT_EQ(byConnection.size(), 2U) << "the loop-back on a connection of its own";

    // One host per folder: a second one leaves the first alone.
    Child second({HALVORINE_MICROPHONE_HOST, "--module", HALVORINE_MICROPHONE_MODULE, "--runtime-dir",
                  folder.string(), "--server", pulse->server()},
                 {});
    std::optional<int> refused;
    ASSERT_TRUE(waitUntil([&] { return (refused = second.ended()).has_value(); }));
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(pulse->hasSink(sinkName));

    // The server goes and comes back: the host publishes again.
    pulse->kill();
    ASSERT_TRUE(pulse->start());
    ASSERT_TRUE(waitUntil([&] { return published(); }));
    expectToneThrough(*pulse);

    EXPECT_EQ(host.stop(), 0) << "a clean exit";
    EXPECT_FALSE(pulse->hasSink(sinkName));
    EXPECT_FALSE(pulse->hasSink(loopbackName));
    EXPECT_FALSE(pulse->hasSource(sourceName));
}

// Unused, the device costs nothing: its streams are corked until a program
// plays into it or records from it, and corked again once none does.
TEST_P(MicrophoneHostProcess, RunsItsIoOnlyWhileTheDeviceIsUsed) {
    MicrophoneHost host(*pulse, folder);
    ASSERT_TRUE(waitUntil([&] { return published() && hostRunning(*pulse) == false; }));
    {
        Recording recording(pulse->server(), sourceName);
        EXPECT_TRUE(waitUntil([&] { return hostRunning(*pulse) == true; })) << "a recording program";
    }
    EXPECT_TRUE(waitUntil([&] { return hostRunning(*pulse) == false; }));
    {
        const auto wav = pulse->folder() / "tone.wav";
        testing::writeTone(wav, 1000, 0.5, 30);
        Child player = play(*pulse, wav);
        EXPECT_TRUE(waitUntil([&] { return hostRunning(*pulse) == true; })) << "a program playing";
    }
    EXPECT_TRUE(waitUntil([&] { return hostRunning(*pulse) == false; }));
}

// What was played before a recording began never reaches it: not what the
// device held when it went idle, nor what played while nobody recorded.
TEST_P(MicrophoneHostProcess, ANewRecordingHearsNothingFromBeforeItBegan) {
    MicrophoneHost host(*pulse, folder);
    ASSERT_TRUE(waitUntil([&] { return published(); }));
    const auto wav = pulse->folder() / "tone.wav";
    testing::writeTone(wav, 1000, 0.5, 1);
    for (const bool recordingMeanwhile : {true, false}) {
        SCOPED_TRACE(recordingMeanwhile ? "recorded while it played" : "played with nobody recording");
        {
            std::optional<Recording> meanwhile;
            if (recordingMeanwhile) {
                meanwhile.emplace(pulse->server(), sourceName);
                ASSERT_TRUE(meanwhile->waitForFrames(4800));
            }
            Child player = play(*pulse, wav);
            std::optional<int> played;
            ASSERT_TRUE(waitUntil([&] { return (played = player.ended()).has_value(); }));
            ASSERT_EQ(played, 0);
            if (meanwhile) {
                EXPECT_TRUE(meanwhile->waitForSound()) << "the tone went through";
            }
        }
        ASSERT_TRUE(waitUntil([&] { return hostRunning(*pulse) == false; }));
        Recording recording(pulse->server(), sourceName);
        ASSERT_TRUE(recording.waitForFrames(24000));
        const auto left = recording.left();
        EXPECT_EQ(std::count_if(left.begin(), left.end(), [](float sample) { return sample != 0.0F; }), 0)
            << "old audio in a new recording";
    }
}

TEST_P(MicrophoneHostProcess, AHostKilledOnTheSpotIsReplacedWithoutDoubles) {
    {
        MicrophoneHost killed(*pulse, folder);
        ASSERT_TRUE(waitUntil([&] { return published(); }));
        ::kill(killed.pid(), SIGKILL);
    }
    // It had no chance to withdraw anything.
    ASSERT_TRUE(pulse->hasSink(sinkName));

    // The indices of the modules that carry our device.
    const auto ours = [&] {
        std::set<std::string> indices;
        std::istringstream lines(pulse->pactl("list short modules").value_or(""));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("_name=app.halvorine.microphone.") != std::string::npos) {
                indices.insert(line.substr(0, line.find('\t')));
            }
        }
        return indices;
    };
    ASSERT_EQ(ours().size(), 3u);

    // The new host removes what the old one left and loads its own (PipeWire
    // gives a new module a freed index again, so the indices cannot tell),
    // serves them, and the tone goes through them.
    MicrophoneHost host(*pulse, folder);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(
        waitUntil([&] { return ours().size() == 3 && published() && hostRunning(*pulse).has_value(); }));
    expectToneThrough(*pulse);
    EXPECT_EQ(ours().size(), 3u);
    EXPECT_EQ(host.stop(), 0);
}

} // namespace
} // namespace halvorine
