// Packing, chunking and reassembling the largest video payload (8 MiB),
// beside a plain copy of the same bytes, each step as a ratio to that copy:
// one copy per step at most, no reallocation while reassembling, and no
// copy at all where the frame already lies in its packed form (as the
// encoder lays it out) or where a packed frame is read in place.
//
// Each step is taken twice, each time in a fresh process: under the malloc
// policy the programs set at their start, and under glibc's default, where
// every 8 MiB buffer is mapped and faulted in anew.
#include "bench_support.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/wire/video_chunk_assembler.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

using namespace halvorine;

namespace {

constexpr std::size_t spsSize = 20;
constexpr std::size_t ppsSize = 4;

// A frame whose parts each have a buffer of their own, as a frame made by
// hand (or decoded from JSON) has.
VideoFrame largestFrame() {
    Bytes avcc(Wire::maxPayload - VideoBinary::headerSize - spsSize - ppsSize);
    for (std::size_t i = 0; i < avcc.size(); ++i) {
        avcc[i] = static_cast<std::uint8_t>(i * 31);
    }
    return VideoFrame{3840, 2160, {Bytes(spsSize, 0x67), Bytes(ppsSize, 0x68)}, std::move(avcc), true};
}

std::vector<Bytes> chunksOf(ByteView payload) {
    std::vector<Bytes> chunks;
    for (std::size_t offset = 0; offset < payload.size(); offset += VideoChunks::payloadLimit) {
        chunks.push_back(VideoChunks::encode(payload, 1, static_cast<std::int64_t>(offset)));
    }
    return chunks;
}

template <class Work> double nanosecondsPerCall(Work&& work) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 2; ++i) {
        work();
    }
    std::size_t calls = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < std::chrono::milliseconds(300)) {
        work();
        ++calls;
        elapsed = Clock::now() - start;
    }
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
}

// The step, and a copy of 8 MiB into a buffer kept for the run: nanoseconds
// of each, and the step over the copy.
using Step = std::function<void()>;
using MakeStep = std::function<Step()>;

std::vector<double> besideMemcpy(const MakeStep& make) {
    const Bytes source(Wire::maxPayload, 0x5A);
    Bytes target(source.size());
    const double copy = nanosecondsPerCall([&] {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    });
    const Step step = make();
    const double ours = nanosecondsPerCall(step);
    return {ours, copy, ours / copy};
}

void measure(benchmark::State& state, const MakeStep& make) {
    std::vector<double> programs;
    std::vector<double> glibc;
    for (auto _ : state) {
        const auto work = [&] { return besideMemcpy(make); };
        programs = bench::inChild(bench::Malloc::programs, MallocPolicy::useProgramsPolicy, work);
        glibc = bench::inChild(bench::Malloc::glibcDefault, MallocPolicy::useProgramsPolicy, work);
    }
    if (programs.size() != 3 || glibc.size() != 3) {
        state.SkipWithError("a measurement failed");
        return;
    }
    state.counters["ms"] = programs[0] / 1e6;
    state.counters["memcpy_ms"] = programs[1] / 1e6;
    state.counters["to_memcpy"] = programs[2];
    state.counters["default_ms"] = glibc[0] / 1e6;
    state.counters["default_to_memcpy"] = glibc[2];
}

// A frame made by hand: packing copies it once, into a new buffer.
void BM_Pack(benchmark::State& state) {
    measure(state, [] {
        return [frame = largestFrame()] { benchmark::DoNotOptimize(VideoBinary::encode(frame)); };
    });
}
BENCHMARK(BM_Pack)->Iterations(1)->Unit(benchmark::kMillisecond);

// A frame that lies in its packed form, as the encoder's frames do and as a
// received one does: packing hands its buffer out.
void BM_PackLaidOut(benchmark::State& state) {
    measure(state, [] {
        return [frame = VideoBinary::decode(VideoBinary::encode(largestFrame()))] {
            benchmark::DoNotOptimize(VideoBinary::encode(frame));
        };
    });
}
BENCHMARK(BM_PackLaidOut)->Iterations(1)->Unit(benchmark::kMillisecond);

// The phone reads a received packed frame in place.
void BM_Unpack(benchmark::State& state) {
    measure(state, [] {
        return [packed = VideoBinary::encode(largestFrame())] {
            benchmark::DoNotOptimize(VideoBinary::decode(packed));
        };
    });
}
BENCHMARK(BM_Unpack)->Iterations(1)->Unit(benchmark::kMillisecond);

// Cutting into chunks of their own, as a test or a tool would; the peer
// writes its chunks from where the payload lies instead.
void BM_Chunk(benchmark::State& state) {
    measure(state, [] {
        return [packed = VideoBinary::encode(largestFrame())] { benchmark::DoNotOptimize(chunksOf(packed)); };
    });
}
BENCHMARK(BM_Chunk)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Reassemble(benchmark::State& state) {
    measure(state, [] {
        auto chunks = std::make_shared<std::vector<Bytes>>(chunksOf(VideoBinary::encode(largestFrame())));
        auto assembler = std::make_shared<VideoChunkAssembler>();
        return [chunks, assembler] {
            std::optional<Bytes> payload;
            for (const Bytes& chunk : *chunks) {
                payload = assembler->append(chunk);
            }
            benchmark::DoNotOptimize(payload);
        };
    });
}
BENCHMARK(BM_Reassemble)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
