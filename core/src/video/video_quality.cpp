#include "halvorine/core/video/video_quality.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine {

namespace {

struct Caps {
    double longSide;
    double shortSide;
};

Caps capsOf(VideoQuality quality) {
    return quality == VideoQuality::sharp ? Caps{3840, 2160} : Caps{1920, 1080};
}

int scaledSide(double side, double scale) {
    // Cut, never rounded: 2148 × (1920 / 2148) lands just below 1920 and
    // must not come out as 1920. scale ≤ cap / side keeps this within int.
    const int cut = static_cast<int>(side * scale);
    return cut < 2 ? 2 : cut - cut % 2;
}

} // namespace

VideoDimensions dimensions(VideoQuality quality, double nativeWidth, double nativeHeight) {
    const double w = nativeWidth;
    const double h = nativeHeight;
    if (!std::isfinite(w) || w < 2 || !std::isfinite(h) || h < 2) {
        return {1920, 1080};
    }
    const double longSide = h >= w ? h : w;
    const double shortSide = h >= w ? w : h;
    const Caps caps = capsOf(quality);
    const double scale = std::min({1.0, caps.longSide / longSide, caps.shortSide / shortSide});
    return {scaledSide(w, scale), scaledSide(h, scale)};
}

int bitrate(VideoQuality quality, int width, int height) {
    if (quality == VideoQuality::balanced) {
        return 6'000'000;
    }
    const double rate = static_cast<double>(width) * static_cast<double>(height) / 2'073'600.0 * 10'000'000.0;
    return static_cast<int>(std::clamp(rate, 10'000'000.0, 18'000'000.0));
}

} // namespace halvorine
