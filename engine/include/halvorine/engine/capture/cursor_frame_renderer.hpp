#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"
#include "halvorine/engine/capture/capture_cursor.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace halvorine {

// Draws the enlarged pointer into captured frames while the pointer scale is
// above 1, when the capture itself leaves the pointer out. The bitmap is
// scaled smoothly (bilinear, on its premultiplied pixels), once per shape and
// size: the pointer mostly keeps its shape while it moves. Used only on the
// capture thread.
class CursorFrameRenderer {
  public:
    // Enough output buffers for the frames the encoders may still hold (two
    // per quality) plus the one being drawn.
    static constexpr std::size_t defaultCapacity = 5;

    explicit CursorFrameRenderer(std::size_t capacity = defaultCapacity) : capacity_(capacity) {}

    // `frame` (BGRA) with the pointer drawn in, in a new buffer from the
    // renderer's pool; `frame` itself when there is nothing to draw (scale
    // not above 1, no pointer image, a pointer off `display`) or no buffer to
    // draw into. `display` is the captured display's bounds in the space of
    // `cursor.position`. `frame` is never written to.
    PixelBuffer render(const PixelBuffer& frame, const std::optional<CaptureCursor>& cursor,
                       const Rect& display, double scale);

    // The size the current pool was made for; zero before the first drawing.
    Size poolSize() const noexcept { return poolSize_; }

    // The frame pixels the last `render` drew the pointer over; none when it
    // drew nothing. What changes between two pictures includes the old and
    // the new place of the pointer.
    const std::optional<PixelRect>& drawnRect() const noexcept { return drawnRect_; }

  private:
    // The pointer's bitmap at the size it is drawn at.
    struct Scaled {
        std::shared_ptr<const CaptureCursor::Bitmap> source;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };
    const Scaled& scaled(const std::shared_ptr<const CaptureCursor::Bitmap>& source, int width, int height);

    std::size_t capacity_;
    Scaled scaled_;
    std::optional<PixelRect> drawnRect_;
    std::unique_ptr<PixelBufferPool> pool_;
    Size poolSize_;
};

} // namespace halvorine
