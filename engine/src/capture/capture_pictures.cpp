#include "capture/capture_pictures.hpp"

#include "halvorine/core/video/codec_error.hpp"

namespace halvorine {

void addDamage(std::vector<PixelRect>& into, const std::vector<PixelRect>& more, int width, int height,
               std::size_t limit) {
    const PixelRect whole{0, 0, width, height};
    if (whole.empty()) {
        into.clear();
        return;
    }
    for (const PixelRect& rect : more) {
        const PixelRect inside = rect.clipped(whole);
        if (!inside.empty()) {
            into.push_back(inside);
        }
    }
    if (into.size() > limit) {
        into.assign(1, whole);
    }
}

void CapturePictures::begin(int sharpWidth, int sharpHeight) {
    sharpWidth_ = sharpWidth;
    sharpHeight_ = sharpHeight;
    converter_.reset();
    pointer_.reset();
    latest_ = PixelBuffer();
    picture_ = PixelBuffer();
}

void CapturePictures::add(CapturedFrame frame) {
    latest_ = std::move(frame.pixels);
    picture_ = PixelBuffer();
    if (!converter_) {
        return;
    }
    if (latest_.format() != PixelFormat::bgra || latest_.width() != converter_->width() ||
        latest_.height() != converter_->height()) {
        converter_.reset();
        return;
    }
    for (const PixelRect& rect : frame.damage) {
        converter_->addDamage(rect);
    }
}

void CapturePictures::dropLatest() {
    latest_ = PixelBuffer();
    picture_ = PixelBuffer();
}

void CapturePictures::damageAll() {
    // The ring's other pictures are converted whole from the next frame;
    // picture_ already shows all of the newest one.
    if (converter_) {
        converter_->damageAll();
    }
}

void CapturePictures::damage(const PixelRect& rect) {
    if (converter_) {
        converter_->addDamage(rect);
    }
}

const PixelBuffer& CapturePictures::Pass::drawn() {
    if (!drawn_) {
        CapturePictures& pictures = pictures_;
        drawn_ = pictures.renderer_.render(pictures.latest_, cursor_, display_, scale_);
        // The drawn frame differs from the capture where the pointer is now
        // and where it was in the last one drawn.
        const auto& now = pictures.renderer_.drawnRect();
        if (pictures.pointer_) {
            pictures.damage(*pictures.pointer_);
        }
        if (now) {
            pictures.damage(*now);
        }
        pictures.pointer_ = now;
    }
    return *drawn_;
}

const PixelBuffer* CapturePictures::Pass::converted() {
    if (!conversionTried_) {
        conversionTried_ = true;
        CapturePictures& pictures = pictures_;
        if (pictures.picture_) {
            converted_ = pictures.picture_;
            return &*converted_;
        }
        const PixelBuffer& frame = drawn();
        if (frame.format() == PixelFormat::bgra && frame.width() == pictures.sharpWidth_ &&
            frame.height() == pictures.sharpHeight_) {
            try {
                if (!pictures.converter_) {
                    pictures.converter_ =
                        std::make_unique<DamagedPictureConverter>(frame.width(), frame.height());
                }
                converted_ = pictures.converter_->convert(frame);
                if (!(scale_ > 1.0)) {
                    // The pointer is in the frame as captured: nothing will
                    // be drawn into it again, and the capture needs it back.
                    pictures.picture_ = *converted_;
                    pictures.latest_ = PixelBuffer();
                    drawn_.reset();
                }
            } catch (const CodecError&) {
                // Every picture of the ring still with an encoder: the
                // scalers take the capture as it is this time.
            }
        }
    }
    return converted_ ? &*converted_ : nullptr;
}

PixelBuffer CapturePictures::Pass::pictureFor(VideoPixelScaler& scaler) {
    // Both qualities come from sharp's picture whenever there is one, also
    // balanced alone: converting what changed (at worst all of it) and
    // scaling 4:2:0 costs about half of scaling and converting the capture
    // in one pass.
    if (const PixelBuffer* picture = converted()) {
        return scaler.resize(*picture);
    }
    return scaler.resize(drawn());
}

} // namespace halvorine
