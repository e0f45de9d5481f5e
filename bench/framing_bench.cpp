// Splitting received bytes into frames and keeping each, beside a plain
// memcpy of the same bytes, and the split of many empty frames in one read, whose cost per
// frame must stay flat as their number grows.
//
// The parser is used as a peer uses it: one for the whole run, the bytes
// written into the room it offers (the copy a TLS read makes anyway) and
// split there. It runs in a process that has started a thread, as the
// programs all have: until then the C++ library counts shared references
// without atomic operations, which no program shipped ever does, and which
// would hide the cost of keeping a frame. Each figure is taken twice, each
// time in a fresh process:
// under the malloc policy the programs set at their start, and under
// glibc's default. The ratios put splitting over memcpy, and each frame
// count's cost per frame over that of 2,000 frames.
#include "bench_support.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

using namespace halvorine;

namespace {

Bytes stream(std::size_t frames, std::size_t payloadSize) {
    Bytes out;
    const Bytes payload(payloadSize, 0x5A);
    for (std::size_t i = 0; i < frames; ++i) {
        const Bytes f = Wire::encode(Wire::Kind::videoBinaryChunk, payload);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Nanoseconds per call of `work`, over at least `span` of calls after a
// few untimed ones.
template <class Work>
double nanosecondsPerCall(Work&& work, std::chrono::milliseconds span = std::chrono::milliseconds(200)) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 3; ++i) {
        work();
    }
    std::size_t calls = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < span) {
        for (int i = 0; i < 16; ++i) {
            work();
        }
        calls += 16;
        elapsed = Clock::now() - start;
    }
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
}

// Receives of at most 256 KiB, as a peer takes them: each one written into
// the parser's room, then split, and each frame kept as shared bytes, as the
// peer hands every received frame on.
std::size_t split(FrameParser& parser, ByteView source) {
    std::size_t frames = 0;
    while (!source.empty()) {
        const std::span<std::uint8_t> room = parser.space();
        const std::size_t n = std::min({room.size(), source.size(), std::size_t{256 * 1024}});
        std::memcpy(room.data(), source.data(), n);
        source = source.subspan(n);
        for (const Frame& frame : parser.received(n)) {
            const SharedBytes kept = parser.keep(frame);
            benchmark::DoNotOptimize(kept.data());
            ++frames;
        }
    }
    return frames;
}

// Splitting frames of `payloadSize` bytes, 256 KiB of them per pass:
// gigabytes per second of each, and splitting over memcpy.
std::vector<double> splitBesideMemcpy(std::size_t payloadSize) {
    std::thread([] {}).join();
    const Bytes source = stream((256 * 1024) / (payloadSize + Wire::headerSize), payloadSize);
    Bytes target(source.size());
    FrameParser parser;
    // Rounds of each in turn, the fastest of each counted: on a machine
    // with other work a round only ever gains time it was not run, and
    // taking both in turn keeps a slow spell from falling on one alone.
    double copy = std::numeric_limits<double>::infinity();
    double splitting = copy;
    for (int round = 0; round < 7; ++round) {
        copy = std::min(copy, nanosecondsPerCall(
                                  [&] {
                                      std::memcpy(target.data(), source.data(), source.size());
                                      benchmark::DoNotOptimize(target.data());
                                      benchmark::ClobberMemory();
                                  },
                                  std::chrono::milliseconds(50)));
        splitting =
            std::min(splitting, nanosecondsPerCall([&] { benchmark::DoNotOptimize(split(parser, source)); },
                                                   std::chrono::milliseconds(50)));
    }
    const auto bytes = static_cast<double>(source.size());
    return {bytes / splitting, bytes / copy, copy / splitting};
}

void BM_SplitBesideMemcpy(benchmark::State& state) {
    const auto payloadSize = static_cast<std::size_t>(state.range(0));
    std::vector<double> programs;
    std::vector<double> glibc;
    for (auto _ : state) {
        const auto work = [&] { return splitBesideMemcpy(payloadSize); };
        programs = bench::inChild(bench::Malloc::programs, MallocPolicy::useProgramsPolicy, work);
        glibc = bench::inChild(bench::Malloc::glibcDefault, MallocPolicy::useProgramsPolicy, work);
    }
    if (programs.size() != 3 || glibc.size() != 3) {
        state.SkipWithError("a measurement failed");
        return;
    }
    state.counters["split_GB_per_s"] = programs[0];
    state.counters["memcpy_GB_per_s"] = programs[1];
    state.counters["split_to_memcpy"] = programs[2];
    state.counters["default_split_to_memcpy"] = glibc[2];
}
BENCHMARK(BM_SplitBesideMemcpy)->Arg(1024)->Arg(32 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond);

// Empty frames delivered in one call: nanoseconds per frame for `count`
// frames and for 2,000, with one parser for all calls.
std::vector<double> emptyFrames(std::size_t count) {
    const auto perFrame = [](std::size_t frames) {
        const Bytes source = stream(frames, 0);
        FrameParser parser;
        return nanosecondsPerCall([&] { benchmark::DoNotOptimize(parser.append(source).size()); }) /
               static_cast<double>(frames);
    };
    const double here = perFrame(count);
    const double few = perFrame(2000);
    return {here, here / few};
}

// Time per frame stays flat as the count grows (linear), where re-copying
// the rest after each frame would grow with the count (quadratic), and so
// would a frame list that grows anew on every call.
void BM_SplitEmptyFramesInOneCall(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<double> programs;
    std::vector<double> glibc;
    for (auto _ : state) {
        const auto work = [&] { return emptyFrames(count); };
        programs = bench::inChild(bench::Malloc::programs, MallocPolicy::useProgramsPolicy, work);
        glibc = bench::inChild(bench::Malloc::glibcDefault, MallocPolicy::useProgramsPolicy, work);
    }
    if (programs.size() != 2 || glibc.size() != 2) {
        state.SkipWithError("a measurement failed");
        return;
    }
    state.counters["ns_per_frame"] = programs[0];
    state.counters["to_2000_frames"] = programs[1];
    state.counters["default_ns_per_frame"] = glibc[0];
    state.counters["default_to_2000_frames"] = glibc[1];
}
BENCHMARK(BM_SplitEmptyFramesInOneCall)
    ->RangeMultiplier(5)
    ->Range(2000, 50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Framing alone, for a payload written from where it lies: the header.
void BM_Header(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Wire::header(Wire::Kind::videoBinaryChunk, 32 * 1024));
    }
}
BENCHMARK(BM_Header);

} // namespace
