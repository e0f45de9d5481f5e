#include "halvorine/engine/capture/cursor_frame_renderer.hpp"

#include "halvorine/core/input/pointer_appearance.hpp"
#include "halvorine/core/video/premultiplied_blend.hpp"

#include <cstring>

namespace halvorine {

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
    // Nearest bitmap pixel to each covered pixel's centre: the pointer stays
    // crisp when enlarged by whole factors, which is the common case.
    const double top = static_cast<double>(height) - (placed->y + placed->height);
    const PixelRect covered = blendPremultiplied(output, {bitmap.pixels.data(), bitmap.width, bitmap.height},
                                                 Rect{placed->x, top, placed->width, placed->height});
    if (!covered.empty()) {
        drawnRect_ = covered;
    }
    return output;
}

} // namespace halvorine
