#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/core/video/damaged_picture_converter.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/engine/capture/capture_cursor.hpp"
#include "halvorine/engine/capture/cursor_frame_renderer.hpp"
#include "halvorine/engine/ports/display_capture.hpp"

#include <cstddef>
#include <memory>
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
// While the capture's frames have sharp's size, sharp's 4:2:0 pictures are
// kept up to date in place, converting only what changed on the screen (every
// frame's damage, also of frames no quality took, and the pointer's old and
// new places), and balanced is made from them: far cheaper than converting
// and scaling every capture whole, and the capture's own buffers go back as
// soon as the picture is made instead of waiting in an encoder.
//
// Once sharp's picture of the newest frame is made, and the capture draws
// the pointer itself, the frame goes back to the capture at once: the
// picture stands for it in every later pass (a quality the cadence held
// back, a keyframe on a still screen), so the capture can do with two
// buffers, one being filled and one on its way here. While the pointer is
// ours to draw the frame stays, since a pointer that moves over a still
// screen is drawn into it again.
class CapturePictures {
  public:
    // Rectangles kept apart before they are taken as the whole frame.
    static constexpr std::size_t damageLimit = 64;

    // A new run, whose sharp stream has this size: everything counts as
    // changed.
    void begin(int sharpWidth, int sharpHeight);
    // The run is over: the frame and the pictures go.
    void end() { begin(0, 0); }
    // Keeps `frame` as the newest one and takes in its damage.
    void add(CapturedFrame frame);
    // Forgets the newest frame: nothing is encoded until the next arrives.
    void dropLatest();
    // Counts the whole frame as changed: a new pointer scale.
    void damageAll();

    // There is a newest frame to encode, as captured or as sharp's picture.
    bool hasLatest() const { return latest_ || picture_; }

    // The pictures of one scheduler pass. The pointer is drawn at most once
    // a pass, and sharp's picture converted at most once, both only when
    // some quality takes a picture.
    class Pass {
      public:
        Pass(CapturePictures& pictures, const std::optional<CaptureCursor>& cursor, const Rect& display,
             double scale)
            : pictures_(pictures), cursor_(cursor), display_(display), scale_(scale) {}

        // The picture for an encoder, at its scaler's size. Throws
        // CodecError when it cannot be made (no free buffer, a failed
        // scaling).
        PixelBuffer pictureFor(VideoPixelScaler& scaler);

      private:
        const PixelBuffer& drawn();
        // Sharp's picture, brought up to date; none when the frames do not
        // have sharp's size, or the converter has no picture to spare (the
        // capture then goes to the scalers whole, as it is).
        const PixelBuffer* converted();

        CapturePictures& pictures_;
        const std::optional<CaptureCursor>& cursor_;
        Rect display_;
        double scale_;
        std::optional<PixelBuffer> drawn_;
        std::optional<PixelBuffer> converted_;
        bool conversionTried_ = false;
    };

  private:
    void damage(const PixelRect& rect);

    int sharpWidth_ = 0;
    int sharpHeight_ = 0;
    // The newest captured frame, until sharp's picture has been made from it
    // (see the class comment).
    PixelBuffer latest_;
    // Sharp's picture of the newest frame, once latest_ has gone back.
    PixelBuffer picture_;
    // Made for frames of sharp's size once a picture is wanted; a new one
    // starts with everything changed.
    std::unique_ptr<DamagedPictureConverter> converter_;
    // Where the last drawing put the pointer.
    std::optional<PixelRect> pointer_;
    CursorFrameRenderer renderer_;
};

} // namespace halvorine
