// Framing and splitting throughput beside a plain memcpy of the same bytes,
// and the split of many empty frames in one read, which must grow linearly.
#include "halvorine/core/wire/frame_parser.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <benchmark/benchmark.h>
#include <cstring>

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

void BM_Memcpy(benchmark::State& state) {
    const Bytes source = stream(64, static_cast<std::size_t>(state.range(0)));
    Bytes target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(32 * 1024);

void BM_Encode(benchmark::State& state) {
    const Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Wire::encode(Wire::Kind::videoBinaryChunk, payload));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (payload.size() + Wire::headerSize)));
}
BENCHMARK(BM_Encode)->Arg(1024)->Arg(32 * 1024);

// Receives of 256 KiB, as the peer delivers them.
void BM_Split(benchmark::State& state) {
    const Bytes source = stream(64, static_cast<std::size_t>(state.range(0)));
    constexpr std::size_t read = 256 * 1024;
    for (auto _ : state) {
        FrameParser parser;
        std::size_t frames = 0;
        for (std::size_t at = 0; at < source.size(); at += read) {
            frames += parser.append(ByteView(source).subspan(at, std::min(read, source.size() - at))).size();
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Split)->Arg(1024)->Arg(32 * 1024);

// Empty frames delivered in one call: time per frame stays flat as the count
// grows (linear), where re-copying the rest after each frame would grow with
// the count (quadratic).
void BM_SplitEmptyFramesInOneCall(benchmark::State& state) {
    const Bytes source = stream(static_cast<std::size_t>(state.range(0)), 0);
    for (auto _ : state) {
        FrameParser parser;
        benchmark::DoNotOptimize(parser.append(source));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitEmptyFramesInOneCall)->RangeMultiplier(5)->Range(2000, 50000)->Complexity(benchmark::oN);

} // namespace
