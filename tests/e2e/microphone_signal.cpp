#include "microphone_signal.hpp"

#include "private_pulse.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvorine::testing {
namespace {

// How many samples in a row must agree before the signal counts as found
// again: 64 bits of code, so no other place within reach agrees by chance.
constexpr std::size_t block = 32;
// The shortest stretch at the end still worth placing.
constexpr std::size_t shortestBlock = 16;
// How far from where it stopped the signal is looked for: two seconds either
// way, longer than any buffer on the way.
constexpr std::int64_t reach = 96000;
// How many samples at the start may be passed over looking for the tone.
constexpr std::size_t leadingSearch = 512;

std::uint64_t mixed(std::uint64_t n) {
    n += 0x9E3779B97F4A7C15ULL;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ULL;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBULL;
    return n ^ (n >> 31);
}

class Follower {
  public:
    Follower(const std::vector<float>& recorded, std::size_t end) : recorded_(recorded), end_(end) {}

    bool matches(std::size_t at, std::uint64_t n) const { return recorded_[at] == codedTone::value(n); }

    // Whether the samples from `at` on are the tone's from `n` on.
    bool agrees(std::size_t at, std::uint64_t n) const {
        const std::size_t length = std::min(block, end_ - at);
        for (std::size_t i = 0; i < length; ++i) {
            if (!matches(at + i, n + i)) {
                return false;
            }
        }
        return true;
    }

    // Where in the tone the samples from `at` on come from, looked for
    // nearest `near` first; none when too few samples are left to tell.
    std::optional<std::uint64_t> place(std::size_t at, std::uint64_t near, std::int64_t within) const {
        if (end_ - at < shortestBlock) {
            return std::nullopt;
        }
        for (std::int64_t distance = 0; distance <= within; ++distance) {
            for (const std::int64_t step : {distance, -distance}) {
                const std::int64_t n = static_cast<std::int64_t>(near) + step;
                if (n >= 0 && agrees(at, static_cast<std::uint64_t>(n))) {
                    return static_cast<std::uint64_t>(n);
                }
                if (distance == 0) {
                    break;
                }
            }
        }
        return std::nullopt;
    }

  private:
    const std::vector<float>& recorded_;
    std::size_t end_;
};

} // namespace

namespace codedTone {

std::int16_t sample(std::uint64_t n) {
    // The tone's period is exactly 48 samples; the place within it is taken
    // modulo 48 so that a long run loses no precision.
    const double tone = amplitude * 32767 * std::sin(2 * std::numbers::pi * double(n % 48) / 48.0);
    const auto code = static_cast<long>(mixed(n) >> 62) - 2;
    return static_cast<std::int16_t>(std::lround(tone) + code);
}

void write(const std::filesystem::path& path, double seconds) {
    writeWav(path, static_cast<std::uint32_t>(seconds * 48000), [](std::uint32_t i) { return sample(i); });
}

} // namespace codedTone

std::optional<std::vector<Break>> breaks(const std::vector<float>& recorded, std::size_t from,
                                         std::size_t count, std::size_t sent) {
    const std::size_t end = std::min(from + count, recorded.size());
    if (from >= end) {
        return std::nullopt;
    }
    const Follower follower(recorded, end);
    // Where the tone is first found: a gap may begin the stretch, so the
    // silence and a few samples more are passed over until it is.
    std::size_t at = from;
    while (at < end && recorded[at] == 0.0F) {
        ++at;
    }
    const std::size_t silent = at - from;
    std::optional<std::uint64_t> first;
    for (const std::size_t last = std::min(end, at + leadingSearch); at < last && !first; ++at) {
        first = follower.place(at, 0, static_cast<std::int64_t>(sent));
    }
    if (!first) {
        return std::nullopt;
    }
    --at;
    std::vector<Break> found;
    if (at > from) {
        found.push_back(
            {.at = from, .sample = *first, .silent = silent, .foreign = at - from - silent, .skipped = 0});
    }
    std::uint64_t n = *first;
    while (at < end) {
        if (follower.matches(at, n)) {
            ++at;
            ++n;
            continue;
        }
        Break broken{.at = at, .sample = n, .silent = 0, .foreign = 0, .skipped = 0};
        for (; at < end && recorded[at] == 0.0F; ++at) {
            ++broken.silent;
        }
        std::optional<std::uint64_t> next;
        for (; at < end; ++at, ++broken.foreign) {
            next = follower.place(at, n + broken.foreign, reach);
            if (next || end - at < shortestBlock) {
                break;
            }
        }
        if (next) {
            // The signal's own zeros just before where it goes on are the
            // signal, not silence.
            while (broken.foreign == 0 && broken.silent > 0 && *next > n &&
                   codedTone::value(*next - 1) == 0.0F) {
                --broken.silent;
                --*next;
                --at;
            }
            broken.skipped = static_cast<std::int64_t>(*next) - static_cast<std::int64_t>(n + broken.foreign);
            n = *next;
        } else {
            // Too little left to tell where it went on: the rest is foreign.
            broken.foreign += end - at;
            at = end;
        }
        found.push_back(broken);
    }
    return found;
}

std::optional<std::size_t> unbroken(const std::vector<Break>& breaks, std::size_t from, std::size_t count,
                                    std::size_t window) {
    std::size_t start = from;
    for (const Break& broken : breaks) {
        if (broken.at >= start + window) {
            break;
        }
        start = broken.at + std::max<std::size_t>(broken.silent + broken.foreign, 1);
    }
    if (start + window > from + count) {
        return std::nullopt;
    }
    return start;
}

bool comingBack(const std::vector<Break>& list, std::size_t i) {
    return i > 0 && list[i].silent == 0 && list[i].skipped > 0 && list[i - 1].silent > 0 &&
           std::size_t(list[i].skipped) <= list[i - 1].silent + 1024 && list[i].at - list[i - 1].at <= 48000;
}

std::optional<std::size_t> passedOn(const std::vector<Break>& given, const Break& atSource) {
    const auto found = std::find_if(given.begin(), given.end(), [&](const Break& g) {
        return g.sample + 1024 >= atSource.sample && g.sample <= atSource.sample + 1024;
    });
    if (found == given.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - given.begin());
}

std::size_t devicesOwn(const std::vector<Break>& given, const std::vector<Break>& atSource) {
    std::size_t own = 0;
    bool isOwn = false;
    for (std::size_t i = 0; i < atSource.size(); ++i) {
        isOwn = comingBack(atSource, i) ? isOwn : !passedOn(given, atSource[i]);
        own += isOwn ? 1 : 0;
    }
    return own;
}

std::size_t brokenSamples(const std::vector<Break>& breaks) {
    std::size_t broken = 0;
    for (const Break& b : breaks) {
        broken += b.silent + b.foreign;
    }
    return broken;
}

} // namespace halvorine::testing
