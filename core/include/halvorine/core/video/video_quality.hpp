#pragma once

#include "halvorine/core/base/raw_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace halvorine {

// The two stream presets; also the stored "videoQuality" setting. In JSON a
// bare string.
enum class VideoQuality { balanced, sharp };

template <> struct RawEnum<VideoQuality> {
    static constexpr std::array<std::pair<VideoQuality, std::string_view>, 2> cases{{
        {VideoQuality::balanced, "balanced"},
        {VideoQuality::sharp, "sharp"},
    }};
};

// In this order: one encoding profile is built per quality, in this order.
inline constexpr std::array<VideoQuality, 2> allVideoQualities{VideoQuality::balanced, VideoQuality::sharp};

struct VideoDimensions {
    int width = 0;
    int height = 0;

    friend bool operator==(const VideoDimensions&, const VideoDimensions&) = default;
};

// The encode size for a display of this native size: scaled down (never up)
// to fit the quality's long and short side caps, each side even and at least
// 2, orientation kept. A side that is not finite or below 2 gives 1920 × 1080.
VideoDimensions dimensions(VideoQuality quality, double nativeWidth, double nativeHeight);

// The base bit rate in bits per second: 6,000,000 for balanced; for sharp
// 10,000,000 per 1920 × 1080 pixels, within 10,000,000...18,000,000.
int bitrate(VideoQuality quality, int width, int height);

} // namespace halvorine
