#include "halvorine/engine/capture/cursor_frame_renderer.hpp"

#include "halvorine/core/input/pointer_appearance.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace halvorine {
namespace {

// Source-over with a premultiplied source, rounded to nearest.
std::uint8_t over(std::uint8_t source, std::uint8_t destination, std::uint8_t sourceAlpha) {
    const unsigned rest = static_cast<unsigned>(destination) * (255U - sourceAlpha);
    return static_cast<std::uint8_t>(std::min(255U, source + (rest + 127U) / 255U));
}

// The frame's pixel columns (or rows) whose centres lie in [from, from + length),
// clipped to [0, limit).
struct Span {
    int first = 0;
    int end = 0;
};
Span covered(double from, double length, int limit) {
    const double first = std::ceil(from - 0.5);
    const double end = std::ceil(from + length - 0.5);
    return {static_cast<int>(std::clamp(first, 0.0, static_cast<double>(limit))),
            static_cast<int>(std::clamp(end, 0.0, static_cast<double>(limit)))};
}

} // namespace

PixelBuffer CursorFrameRenderer::render(const PixelBuffer& frame, const std::optional<CaptureCursor>& cursor,
                                        const Rect& display, double scale) {
    drawnRect_.reset();
    if (!(scale > 1.0) || !cursor || !cursor->image || !frame || frame.format() != PixelFormat::bgra) {
        return frame;
    }
    const CaptureCursor::Bitmap& bitmap = *cursor->image;
    const int width = frame.width();
    const int height = frame.height();
    const Size frameSize{static_cast<double>(width), static_cast<double>(height)};
    const auto placed =
        PointerAppearance::rect(cursor->position, display, cursor->size, cursor->hotSpot, frameSize, scale);
    if (!placed || bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() !=
            static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4) {
        return frame;
    }
    if (!pool_ || poolSize_ != frameSize) {
        pool_.reset();
        poolSize_ = frameSize;
        pool_ = std::make_unique<PixelBufferPool>(width, height, capacity_);
    }
    auto taken = pool_->take();
    if (!taken) {
        return frame;
    }
    PixelBuffer output = *taken;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * PixelBuffer::bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        std::memcpy(output.row(y), frame.row(y), rowBytes);
    }

    // The placement counts rows upwards from the bottom; buffers run downwards.
    const double top = static_cast<double>(height) - (placed->y + placed->height);
    const Span columns = covered(placed->x, placed->width, width);
    const Span rows = covered(top, placed->height, height);
    if (columns.end > columns.first && rows.end > rows.first) {
        drawnRect_ = PixelRect{columns.first, rows.first, columns.end - columns.first, rows.end - rows.first};
    }
    // Nearest bitmap pixel to each covered pixel's centre: the pointer stays
    // crisp when enlarged by whole factors, which is the common case.
    const double stepX = bitmap.width / placed->width;
    const double stepY = bitmap.height / placed->height;
    for (int y = rows.first; y < rows.end; ++y) {
        const int v = std::clamp(static_cast<int>(std::floor((y + 0.5 - top) * stepY)), 0, bitmap.height - 1);
        const std::uint8_t* sourceRow = bitmap.pixels.data() + static_cast<std::size_t>(v) * bitmap.width * 4;
        std::uint8_t* destination = output.row(y);
        for (int x = columns.first; x < columns.end; ++x) {
            const int u =
                std::clamp(static_cast<int>(std::floor((x + 0.5 - placed->x) * stepX)), 0, bitmap.width - 1);
            const std::uint8_t* s = sourceRow + static_cast<std::size_t>(u) * 4;
            std::uint8_t* d = destination + static_cast<std::size_t>(x) * 4;
            const std::uint8_t alpha = s[3];
            if (alpha == 0) {
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                d[c] = over(s[c], d[c], alpha);
            }
        }
    }
    return output;
}

} // namespace halvorine
