#include "halvorine/core/video/video_feedback.hpp"

#include "halvorine/core/base/json.hpp"

#include <cmath>

namespace halvorine {

namespace {

bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

bool countWithin(std::int64_t count) {
    return count >= 0 && count <= 1000;
}

} // namespace

bool VideoFeedback::isValid() const {
    return within(seconds, 0.5, 5) && countWithin(received) && countWithin(decoded) && countWithin(dropped) &&
           within(decodeMilliseconds, 0, 5000) && within(maximumGapMilliseconds, 0, 30000);
}

VideoFeedback VideoFeedback::fromJson(const json::Value& v) {
    const json::Object o(v);
    return VideoFeedback{
        o.required<VideoQuality>("quality"),         o.required<double>("seconds"),
        o.required<std::int64_t>("received"),        o.required<std::int64_t>("decoded"),
        o.required<std::int64_t>("dropped"),         o.required<double>("decodeMilliseconds"),
        o.required<double>("maximumGapMilliseconds")};
}

json::Value VideoFeedback::toJson() const {
    return json::Builder()
        .set("quality", quality)
        .set("seconds", seconds)
        .set("received", received)
        .set("decoded", decoded)
        .set("dropped", dropped)
        .set("decodeMilliseconds", decodeMilliseconds)
        .set("maximumGapMilliseconds", maximumGapMilliseconds)
        .build();
}

} // namespace halvorine
