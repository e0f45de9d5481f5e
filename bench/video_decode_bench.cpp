// Software decode cost on the phone's path: the time per iteration is the
// wall time of decoding one frame, at the balanced, sharp and 4K sizes, one
// decoder, pictures as the host sends them.
#include "halvorine/core/phone/frame_decoder.hpp"
#include "halvorine/core/video/h264_encoder.hpp"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

using namespace halvorine;

namespace {

constexpr int frameCount = 30;

// A desktop-like stream: a fixed textured page with a band that scrolls.
std::vector<VideoFrame> encodeStream(int width, int height) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoFrame> frames;
    H264Encoder encoder(width, height, width > 2000 ? 18'000'000 : 6'000'000, width > 2000);
    encoder.onFrame = [&](VideoFrame frame) {
        std::lock_guard guard(mutex);
        frames.push_back(std::move(frame));
        changed.notify_all();
    };
    encoder.onDrop = [] { std::abort(); };
    encoder.onError = [](const CodecError&) { std::abort(); };
    PixelBuffer picture = PixelBuffer::allocate(width, height);
    for (int i = 0; i < frameCount; ++i) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = picture.row(y);
            const int source = (y > height / 3 && y < height * 2 / 3) ? y + 6 * i : y;
            for (int x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint8_t>(((x / 4) * 37 ^ (source / 4) * 91) & 0xFF);
                row[x * 4] = v;
                row[x * 4 + 1] = static_cast<std::uint8_t>(255 - v);
                row[x * 4 + 2] = static_cast<std::uint8_t>(v / 2 + 64);
                row[x * 4 + 3] = 255;
            }
        }
        encoder.encode(picture, std::chrono::microseconds(i * 33'333), false);
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return frames.size() == static_cast<std::size_t>(i) + 1; });
    }
    encoder.stop();
    return frames;
}

const std::vector<VideoFrame>& stream(int width, int height) {
    static std::map<std::pair<int, int>, std::vector<VideoFrame>> cache;
    auto it = cache.find({width, height});
    if (it == cache.end()) {
        it = cache.emplace(std::pair{width, height}, encodeStream(width, height)).first;
    }
    return it->second;
}

void BM_Decode(benchmark::State& state) {
    const auto& frames = stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    FrameDecoder decoder;
    std::size_t next = 0;
    for (auto _ : state) {
        auto picture = decoder.decode(frames[next]);
        benchmark::DoNotOptimize(picture);
        next = (next + 1) % frames.size();
    }
}
BENCHMARK(BM_Decode)
    ->Args({1662, 1080})
    ->Args({3024, 1964})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
