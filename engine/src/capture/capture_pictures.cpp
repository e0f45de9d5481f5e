#include "capture/capture_pictures.hpp"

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

void CapturePictures::add(CapturedFrame frame) {
    if (!latest_ || latest_.width() != frame.pixels.width() || latest_.height() != frame.pixels.height()) {
        damageAll();
    }
    latest_ = std::move(frame.pixels);
    if (!damagedAll_) {
        addDamage(damage_, frame.damage, latest_.width(), latest_.height(), damageLimit);
    }
}

void CapturePictures::dropLatest() {
    latest_ = PixelBuffer();
    damageAll();
}

void CapturePictures::damageAll() {
    damagedAll_ = true;
    damage_.clear();
}

const PixelBuffer& CapturePictures::Pass::drawn() {
    if (!drawn_) {
        drawn_ = pictures_.renderer_.render(pictures_.latest_, cursor_, display_, scale_);
    }
    return *drawn_;
}

PixelBuffer CapturePictures::Pass::pictureFor(VideoQuality quality, VideoPixelScaler& scaler) {
    PixelBuffer picture = scaler.resize(drawn());
    if (quality == VideoQuality::sharp) {
        // The sharp encoder takes the whole frame and converts it itself, so
        // what changed is done with once it has a picture. A sharp picture
        // kept up to date in place, and balanced made from it, would take
        // the damage (and the pointer's old and new places) here instead.
        pictures_.damage_.clear();
        pictures_.damagedAll_ = false;
    }
    return picture;
}

} // namespace halvorine
