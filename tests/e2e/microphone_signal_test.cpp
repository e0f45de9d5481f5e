// How the microphone's tests tell a recording's gaps: every way a sound
// server or our own way can break the phone's tone is one break, also where
// no zero is left behind.
#include "microphone_signal.hpp"
#include "private_pulse.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace halvorine {
namespace {

using testing::Break;
namespace codedTone = testing::codedTone;

constexpr std::size_t sent = 100000;
constexpr std::size_t cut = 20010;

// 48,000 samples of the tone as they arrive when nothing breaks it, from
// its 1,000th sample on.
std::vector<float> whole() {
    std::vector<float> samples;
    for (std::uint64_t n = 1000; n < 49000; ++n) {
        samples.push_back(codedTone::value(n));
    }
    return samples;
}

struct Case {
    std::string name;
    std::function<void(std::vector<float>&)> change;
    std::vector<Break> expected;
};

TEST(CodedTone, EachWayOfBreakingTheToneIsOneBreak) {
    const auto at = static_cast<std::ptrdiff_t>(cut);
    // A place where the tone itself is silent: silence put in there is as
    // long as it was, wherever the tone's own zero is taken to be.
    std::size_t zero = cut;
    while (codedTone::sample(1000 + zero) != 0) {
        ++zero;
    }
    const std::vector<Case> cases = {
        {"as sent", [](auto&) {}, {}},
        // A sound server that misses a cycle: no zero left behind.
        {"a cycle lost",
         [&](auto& s) { s.erase(s.begin() + at, s.begin() + at + 256); },
         {{cut, 1000 + cut, 0, 0, 256}}},
        // Ten whole periods of the tone: the same phase on either side.
        {"a phone frame lost",
         [&](auto& s) { s.erase(s.begin() + at, s.begin() + at + 480); },
         {{cut, 1000 + cut, 0, 0, 480}}},
        {"a cycle played again",
         [&](auto& s) {
             const std::vector<float> again(s.begin() + at - 512, s.begin() + at);
             s.insert(s.begin() + at, again.begin(), again.end());
         },
         {{cut, 1000 + cut, 0, 0, -512}}},
        // A server that ran dry and went on where it was.
        {"silence put in",
         [&](auto& s) { s.insert(s.begin() + at, 300, 0.0F); },
         {{cut, 1000 + cut, 300, 0, 0}}},
        {"silence put in at the tone's own zero",
         [&](auto& s) { s.insert(s.begin() + static_cast<std::ptrdiff_t>(zero), 100, 0.0F); },
         {{zero + 1, 1000 + zero + 1, 100, 0, 0}}},
        {"silence for lost samples",
         [&](auto& s) { std::fill_n(s.begin() + at, 256, 0.0F); },
         {{cut, 1000 + cut, 256, 0, 256}}},
        {"one sample a step off", [&](auto& s) { s[cut] += 1.0F / 32768; }, {{cut, 1000 + cut, 0, 1, 0}}},
        // The stretch followed begins in a gap.
        {"silence first", [](auto& s) { std::fill_n(s.begin(), 100, 0.0F); }, {{0, 1100, 100, 0, 0}}},
        {"a cycle lost at the start",
         [](auto& s) { s.erase(s.begin() + 10, s.begin() + 266); },
         {{0, 1266, 0, 10, 0}}},
        {"two breaks",
         [&](auto& s) {
             s.erase(s.begin() + at + 10000, s.begin() + at + 10512);
             s.erase(s.begin() + at, s.begin() + at + 256);
         },
         {{cut, 1000 + cut, 0, 0, 256}, {cut + 9744, 1000 + cut + 10000, 0, 0, 512}}},
    };
    for (const auto& c : cases) {
        auto recording = whole();
        c.change(recording);
        const auto found = testing::breaks(recording, 0, recording.size(), sent);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(*found, c.expected) << c.name;
    }
}

TEST(CodedTone, ARecordingWithoutTheToneIsNotFollowed) {
    EXPECT_FALSE(testing::breaks(std::vector<float>(4800, 0.0F), 0, 4800, sent));
    auto late = whole();
    EXPECT_FALSE(testing::breaks(late, 0, late.size(), 500)) << "the tone from later than was sent";
}

// Which gaps at the source the device made itself: not those passed on
// from what it was given (a cycle or two apart on PipeWire), and its queue
// coming back down after a silence goes with that silence.
TEST(CodedTone, TheDevicesOwnGapsAreThoseNotPassedOn) {
    const Break cycle{.at = 0, .sample = 20000, .silent = 0, .foreign = 0, .skipped = 512};
    const Break dry{.at = 0, .sample = 60000, .silent = 2000, .foreign = 0, .skipped = 0};
    const Break back{.at = 24000, .sample = 84000, .silent = 0, .foreign = 0, .skipped = 2000};
    const auto at = [](Break b, std::uint64_t sample) {
        b.sample = sample;
        return b;
    };
    struct Own {
        const char* name;
        std::vector<Break> given, source;
        std::size_t own;
    };
    const Own cases[] = {
        {"none", {}, {}, 0},
        {"passed on where it was given", {cycle}, {cycle}, 0},
        {"passed on two cycles apart", {cycle}, {at(cycle, 21024)}, 0},
        {"further apart, the device's own", {cycle}, {at(cycle, 21025)}, 1},
        {"given but not passed on", {cycle}, {}, 0},
        {"run dry and back down, its own", {}, {dry, back}, 2},
        {"run dry as given and back down with it", {dry}, {dry, back}, 0},
        {"a drop larger than the silence, its own", {dry}, {dry, Break{back.at, back.sample, 0, 0, 3025}}, 1},
        {"a drop a second after the silence, its own",
         {dry},
         {dry, Break{48001, back.sample, 0, 0, 2000}},
         1},
    };
    for (const Own& c : cases) {
        EXPECT_EQ(testing::devicesOwn(c.given, c.source), c.own) << c.name;
    }
}

// The code leaves the tone what the level and pitch checks measure.
TEST(CodedTone, IsATonesLevelAndPitch) {
    const auto samples = whole();
    const auto tone = testing::measureTone(samples, 0, samples.size());
    EXPECT_NEAR(tone.frequency, 1000, 0.1);
    EXPECT_NEAR(tone.rmsDb, 20 * std::log10(codedTone::amplitude / std::sqrt(2.0)), 0.001);
}

} // namespace
} // namespace halvorine
