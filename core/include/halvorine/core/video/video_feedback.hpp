#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/video/video_quality.hpp"

#include <cstdint>

namespace halvorine {

// A phone's periodic report on one quality (the videoFeedback message).
struct VideoFeedback {
    VideoQuality quality = VideoQuality::balanced;
    double seconds = 0; // length of the window
    std::int64_t received = 0;
    std::int64_t decoded = 0;
    std::int64_t dropped = 0; // refused because the decode backlog was full
    double decodeMilliseconds = 0;
    double maximumGapMilliseconds = 0;

    // Within the bounds a real phone can report: a 0.5...5 s window, counts
    // of 0...1000, a mean decode time of at most 5 s and a gap of at most
    // 30 s, every number finite. Nothing else is to be believed.
    bool isValid() const;
    double receivedFPS() const { return static_cast<double>(received) / seconds; }
    double decodedFPS() const { return static_cast<double>(decoded) / seconds; }

    static VideoFeedback fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const VideoFeedback&, const VideoFeedback&) = default;
};

} // namespace halvorine
