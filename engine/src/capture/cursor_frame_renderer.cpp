#include "halvorine/engine/capture/cursor_frame_renderer.hpp"

#include "halvorine/core/input/pointer_appearance.hpp"
#include "halvorine/core/video/premultiplied_blend.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvorine {
namespace {

// Where one output pixel's centre falls between two source pixels.
struct Tap {
    int first = 0;
    int second = 0;
    double weight = 0; // of `second`
};

// The taps of `count` output pixels over `length` source pixels, centres
// matched and the edges held (the pointer's own margin is see-through).
std::vector<Tap> taps(int count, int length) {
    std::vector<Tap> result(static_cast<std::size_t>(count));
    const double step = static_cast<double>(length) / count;
    for (int i = 0; i < count; ++i) {
        const double at = (i + 0.5) * step - 0.5;
        const double below = std::floor(at);
        const int index = static_cast<int>(below);
        result[static_cast<std::size_t>(i)] = {std::clamp(index, 0, length - 1),
                                               std::clamp(index + 1, 0, length - 1), at - below};
    }
    return result;
}

// Bilinear filtering of premultiplied pixels: a see-through pixel adds
// nothing to its neighbours' colour, so no dark or coloured fringe appears
// where the pointer's edge fades out, and each step of an enlarged edge is
// as wide as the next whatever the factor.
std::vector<std::uint8_t> scaleBilinear(const CaptureCursor::Bitmap& source, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const std::vector<Tap> columns = taps(width, source.width);
    const std::vector<Tap> rows = taps(height, source.height);
    const std::size_t stride = static_cast<std::size_t>(source.width) * 4;
    std::uint8_t* out = pixels.data();
    for (const Tap& row : rows) {
        const std::uint8_t* upper = source.pixels.data() + static_cast<std::size_t>(row.first) * stride;
        const std::uint8_t* lower = source.pixels.data() + static_cast<std::size_t>(row.second) * stride;
        for (const Tap& column : columns) {
            const std::size_t left = static_cast<std::size_t>(column.first) * 4;
            const std::size_t right = static_cast<std::size_t>(column.second) * 4;
            for (std::size_t c = 0; c < 4; ++c) {
                const double top = upper[left + c] + column.weight * (upper[right + c] - upper[left + c]);
                const double bottom = lower[left + c] + column.weight * (lower[right + c] - lower[left + c]);
                *out++ = static_cast<std::uint8_t>(std::lround(top + row.weight * (bottom - top)));
            }
        }
    }
    return pixels;
}

} // namespace

const CursorFrameRenderer::Scaled&
CursorFrameRenderer::scaled(const std::shared_ptr<const CaptureCursor::Bitmap>& source, int width,
                            int height) {
    // Each poll of the pointer brings a bitmap of its own: the same shape is
    // known by its pixels.
    const bool sameShape =
        scaled_.source && (scaled_.source == source || (scaled_.source->width == source->width &&
                                                        scaled_.source->height == source->height &&
                                                        scaled_.source->pixels == source->pixels));
    if (!sameShape || scaled_.width != width || scaled_.height != height) {
        scaled_ = {.source = source,
                   .width = width,
                   .height = height,
                   .pixels = scaleBilinear(*source, width, height)};
    }
    return scaled_;
}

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
    // The size comes from the scale alone, so a moving pointer keeps it and
    // its scaled bitmap; it starts at the first pixel whose centre it covers.
    const double top = static_cast<double>(height) - (placed->y + placed->height);
    const int drawnWidth = std::max(1, static_cast<int>(std::lround(placed->width)));
    const int drawnHeight = std::max(1, static_cast<int>(std::lround(placed->height)));
    const Scaled& image = scaled(cursor->image, drawnWidth, drawnHeight);
    const PixelRect covered =
        blendPremultiplied(output, {image.pixels.data(), image.width, image.height},
                           Rect{std::ceil(placed->x - 0.5), std::ceil(top - 0.5),
                                static_cast<double>(drawnWidth), static_cast<double>(drawnHeight)});
    if (!covered.empty()) {
        drawnRect_ = covered;
    }
    return output;
}

} // namespace halvorine
