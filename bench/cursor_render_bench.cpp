// Drawing the enlarged pointer into a sharp-size frame, beside a plain copy
// of the frame. The renderer copies the frame once and blends a few thousand
// pixels, so it should cost little more than the copy; its output buffers
// come from its pool, so nothing frame-sized is allocated per frame.
#include "halvorine/engine/capture/cursor_frame_renderer.hpp"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

using namespace halvorine;

namespace {

constexpr int frameWidth = 3024;
constexpr int frameHeight = 1964;

PixelBuffer greyFrame() {
    PixelBuffer frame = PixelBuffer::allocate(frameWidth, frameHeight);
    for (int y = 0; y < frameHeight; ++y) {
        std::memset(frame.row(y), 0x80, static_cast<std::size_t>(frameWidth) * 4);
    }
    return frame;
}

// A 32 × 32-point pointer with a 64 × 64 bitmap, half of it see-through.
CaptureCursor pointer() {
    CaptureCursor::Bitmap bitmap{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        const std::uint8_t alpha = (i / 4) % 2 ? 255 : 128;
        bitmap.pixels[i] = bitmap.pixels[i + 1] = bitmap.pixels[i + 2] = alpha / 2;
        bitmap.pixels[i + 3] = alpha;
    }
    return CaptureCursor{.image = std::make_shared<const CaptureCursor::Bitmap>(std::move(bitmap)),
                         .size = {32, 32},
                         .hotSpot = {4, 4},
                         .position = {700, 500}};
}

void BM_RenderPointer(benchmark::State& state) {
    const PixelBuffer frame = greyFrame();
    const CaptureCursor cursor = pointer();
    const double scale = static_cast<double>(state.range(0)) / 2;
    CursorFrameRenderer renderer;
    for (auto _ : state) {
        PixelBuffer drawn = renderer.render(frame, cursor, Rect{0, 0, 1512, 982}, scale);
        benchmark::DoNotOptimize(drawn.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameWidth) * frameHeight * 4);
}
BENCHMARK(BM_RenderPointer)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_CopyFrame(benchmark::State& state) {
    const PixelBuffer frame = greyFrame();
    PixelBuffer copy = PixelBuffer::allocate(frameWidth, frameHeight);
    for (auto _ : state) {
        for (int y = 0; y < frameHeight; ++y) {
            std::memcpy(copy.row(y), frame.row(y), static_cast<std::size_t>(frameWidth) * 4);
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameWidth) * frameHeight * 4);
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMillisecond);

} // namespace
