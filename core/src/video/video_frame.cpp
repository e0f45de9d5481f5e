#include "halvorine/core/video/video_frame.hpp"

#include "halvorine/core/base/json.hpp"

namespace halvorine {

VideoFrame VideoFrame::fromJson(const json::Value& v) {
    const json::Object o(v);
    return VideoFrame{o.required<int>("width"), o.required<int>("height"),
                      o.required<std::vector<SharedBytes>>("parameterSets"), o.required<SharedBytes>("avcc"),
                      o.required<bool>("isKeyframe")};
}

json::Value VideoFrame::toJson() const {
    return json::Builder()
        .set("width", width)
        .set("height", height)
        .set("parameterSets", parameterSets)
        .set("avcc", avcc)
        .set("isKeyframe", isKeyframe)
        .build();
}

} // namespace halvorine
