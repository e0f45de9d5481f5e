#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/video/video_quality.hpp"

#include <optional>

namespace halvorine {

// What a phone wants to receive (the viewingQuality message).
struct ViewingPreferences {
    VideoQuality quality = VideoQuality::balanced;
    bool chunkedVideo = false;
    bool audioEnabled = false;
    // The phone follows the host's quality instead of overriding it.
    std::optional<bool> usesDefault;
    // The phone decodes the packed binary video form.
    std::optional<bool> binaryVideo;

    static ViewingPreferences fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const ViewingPreferences&, const ViewingPreferences&) = default;
};

} // namespace halvorine
