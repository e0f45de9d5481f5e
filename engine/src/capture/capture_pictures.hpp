#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/engine/capture/capture_cursor.hpp"
#include "halvorine/engine/capture/cursor_frame_renderer.hpp"
#include "halvorine/engine/ports/display_capture.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace halvorine {

// Adds `more` to the damage in `into`; past `limit` rectangles, or with an
// empty frame size, the whole frame stands for all of it.
void addDamage(std::vector<PixelRect>& into, const std::vector<PixelRect>& more, int width, int height,
               std::size_t limit);

// The newest captured frame, and the pictures the encoders get from it.
// Used on the capture queue only.
//
// Besides the frame it keeps what changed on the screen since the encoders'
// pictures were last made, over every frame in between, also those no
// quality took: a picture kept up to date in place needs all of it.
class CapturePictures {
  public:
    // Rectangles kept apart before they are taken as the whole frame.
    static constexpr std::size_t damageLimit = 32;

    // Keeps `frame` as the newest one, its damage added to what is pending.
    void add(CapturedFrame frame);
    // Forgets the newest frame: nothing is encoded until the next arrives.
    void dropLatest();
    // Counts the whole frame as changed: a new run, a new pointer scale.
    void damageAll();

    bool hasLatest() const { return static_cast<bool>(latest_); }

    // The pictures of one scheduler pass. The pointer is drawn at most once
    // a pass, and only when some quality takes a picture.
    class Pass {
      public:
        Pass(CapturePictures& pictures, const std::optional<CaptureCursor>& cursor, const Rect& display,
             double scale)
            : pictures_(pictures), cursor_(cursor), display_(display), scale_(scale) {}

        // The picture for `quality`'s encoder, at its scaler's size. Throws
        // CodecError when it cannot be made (no free buffer, a failed
        // scaling).
        PixelBuffer pictureFor(VideoQuality quality, VideoPixelScaler& scaler);

      private:
        const PixelBuffer& drawn();

        CapturePictures& pictures_;
        const std::optional<CaptureCursor>& cursor_;
        Rect display_;
        double scale_;
        std::optional<PixelBuffer> drawn_;
    };

  private:
    PixelBuffer latest_;
    // Since the sharp picture was last made; empty with damagedAll_.
    std::vector<PixelRect> damage_;
    bool damagedAll_ = true;
    CursorFrameRenderer renderer_;
};

} // namespace halvorine
