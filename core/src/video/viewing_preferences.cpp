#include "halvorine/core/video/viewing_preferences.hpp"

#include "halvorine/core/base/json.hpp"

namespace halvorine {

ViewingPreferences ViewingPreferences::fromJson(const json::Value& v) {
    const json::Object o(v);
    return ViewingPreferences{o.required<VideoQuality>("quality"), o.required<bool>("chunkedVideo"),
                              o.required<bool>("audioEnabled"), o.optional<bool>("usesDefault"),
                              o.optional<bool>("binaryVideo")};
}

json::Value ViewingPreferences::toJson() const {
    return json::Builder()
        .set("quality", quality)
        .set("chunkedVideo", chunkedVideo)
        .set("audioEnabled", audioEnabled)
        .set("usesDefault", usesDefault)
        .set("binaryVideo", binaryVideo)
        .build();
}

} // namespace halvorine
