// Packing, chunking and reassembling the largest video payload (8 MiB),
// beside a plain copy of the same bytes. Each step should run at a small
// multiple of memcpy speed: one copy per step, no reallocation while
// reassembling.
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/wire/video_chunk_assembler.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace halvorine;

namespace {

// Keep freed frame-sized buffers mapped: returning them to the system and
// faulting them in again would dominate what is measured here.
const bool mallocTuned = [] {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    return true;
}();

constexpr std::size_t spsSize = 20;
constexpr std::size_t ppsSize = 4;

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

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Wire::maxPayload));
}

void BM_Memcpy8MiB(benchmark::State& state) {
    const Bytes source(Wire::maxPayload, 0x5A);
    Bytes target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}
BENCHMARK(BM_Memcpy8MiB);

void BM_Pack(benchmark::State& state) {
    const VideoFrame frame = largestFrame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(VideoBinary::encode(frame));
    }
    setBytes(state);
}
BENCHMARK(BM_Pack);

void BM_Unpack(benchmark::State& state) {
    const SharedBytes packed = VideoBinary::encode(largestFrame());
    for (auto _ : state) {
        benchmark::DoNotOptimize(VideoBinary::decode(packed));
    }
    setBytes(state);
}
BENCHMARK(BM_Unpack);

void BM_Chunk(benchmark::State& state) {
    const SharedBytes packed = VideoBinary::encode(largestFrame());
    for (auto _ : state) {
        benchmark::DoNotOptimize(chunksOf(packed));
    }
    setBytes(state);
}
BENCHMARK(BM_Chunk);

void BM_Reassemble(benchmark::State& state) {
    const std::vector<Bytes> chunks = chunksOf(VideoBinary::encode(largestFrame()));
    VideoChunkAssembler assembler;
    for (auto _ : state) {
        std::optional<Bytes> payload;
        for (const Bytes& chunk : chunks) {
            payload = assembler.append(chunk);
        }
        benchmark::DoNotOptimize(payload);
    }
    setBytes(state);
}
BENCHMARK(BM_Reassemble);

// Host and phone together: pack once, cut, reassemble, unpack.
void BM_PackChunkReassembleUnpack(benchmark::State& state) {
    const VideoFrame frame = largestFrame();
    VideoChunkAssembler assembler;
    for (auto _ : state) {
        const SharedBytes packed = VideoBinary::encode(frame);
        std::optional<Bytes> payload;
        for (std::size_t offset = 0; offset < packed.size(); offset += VideoChunks::payloadLimit) {
            payload = assembler.append(VideoChunks::encode(packed, 1, static_cast<std::int64_t>(offset)));
        }
        benchmark::DoNotOptimize(VideoBinary::decode(*payload));
    }
    setBytes(state);
}
BENCHMARK(BM_PackChunkReassembleUnpack);

} // namespace
