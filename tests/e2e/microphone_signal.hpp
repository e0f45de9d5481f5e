#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

// What the microphone's tests send and how they tell what arrived from it.
// Runs of zeros show only the silence a sound server plays when nothing came
// in time; a server that misses a cycle drops a cycle's samples and goes on
// with the next, leaving no zero behind, and a way that plays a buffer again
// leaves none either. So the tests follow what arrives sample by sample
// against what was sent.
namespace halvorine::testing {

// The voice the tests send: a 1 kHz tone at half of full scale, as 16-bit
// samples, whose lowest bits carry a code (-2 to +1, a hash of the sample's
// place) that makes every stretch of a few dozen samples unlike any other.
// Without it a tone whose period is 48 samples looks the same after any
// loss of a whole number of periods (480 samples: one phone frame). The code
// is 86 dB under the tone: its level, pitch and zero crossings stay the
// tone's.
namespace codedTone {
constexpr double amplitude = 0.5;
// Sample `n` of the tone, counted from its start.
std::int16_t sample(std::uint64_t n);
// As a float sample the way carries it: -32768 is -1.0.
inline float value(std::uint64_t n) {
    return static_cast<float>(sample(n)) * (1.0F / 32768.0F);
}
// `seconds` of it on both channels, 48 kHz 16-bit stereo, as a WAV file.
void write(const std::filesystem::path& path, double seconds);
} // namespace codedTone

// One place where what arrived stops being what was sent in order.
struct Break {
    // Index in the recording of the first sample that differs.
    std::size_t at;
    // Place in the tone, counted from its start, of the sample expected
    // there.
    std::uint64_t sample;
    // Silence played in the signal's place (exact zeros).
    std::size_t silent;
    // Samples that were neither silence nor the signal at any place near.
    std::size_t foreign;
    // Where the signal goes on after it, against where it stopped (and
    // the foreign samples in its place): sent samples lost (above 0) or
    // played again (below 0).
    std::int64_t skipped;

    bool operator==(const Break&) const = default;
};
inline void PrintTo(const Break& b, std::ostream* out) {
    *out << "{at " << b.at << ", sample " << b.sample << ", silent " << b.silent << ", foreign " << b.foreign
         << ", skipped " << b.skipped << "}";
}

// Follows `count` samples of a recording from `from` on against the coded
// tone: each must be the next sent sample, bit for bit (the way is bit-exact
// on both sound servers: floats all the way, at the sent rate). Each place
// where it is not is one break, however it was broken (silence put in,
// samples lost or repeated, or anything else): a gap. None when the
// recording's first samples there are nowhere in the first `sent` samples of
// the tone.
std::optional<std::vector<Break>> breaks(const std::vector<float>& recorded, std::size_t from,
                                         std::size_t count, std::size_t sent);

// Where the first `window` samples with no break among them begin, among
// `count` samples from `from` on; none when every such stretch holds one.
std::optional<std::size_t> unbroken(const std::vector<Break>& breaks, std::size_t from, std::size_t count,
                                    std::size_t window);

// Whether break `i` of `list` is a queue coming back down to its delay
// after the silence of the break before it: as much again dropped, shortly
// after (the host's output at its backlog bound, the device's queue at its
// margin), from the same cause as that silence.
bool comingBack(const std::vector<Break>& list, std::size_t i);

// Which break in what the device was given (its sink's monitor) a break at
// its source passes on; none when the source broke on its own. The monitor
// is a recording of its own: on PipeWire a cycle it shows lost may show a
// cycle or two apart at the source.
std::optional<std::size_t> passedOn(const std::vector<Break>& given, const Break& atSource);

// The breaks at the source the device made itself: those not passed on
// from what it was given, and its queue coming back down after one of them.
std::size_t devicesOwn(const std::vector<Break>& given, const std::vector<Break>& atSource);

// How many samples were not the tone: silence and foreign samples.
std::size_t brokenSamples(const std::vector<Break>& breaks);

} // namespace halvorine::testing
