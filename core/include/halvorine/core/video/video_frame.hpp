#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/json_value.hpp"

#include <vector>

namespace halvorine {

// One encoded H.264 access unit. `avcc` holds NAL units each preceded by a
// 4-byte big-endian length; `parameterSets` are SPS then PPS, without start
// codes. The record itself checks nothing.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<Bytes> parameterSets;
    Bytes avcc;
    bool isKeyframe = false;

    static VideoFrame fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const VideoFrame&, const VideoFrame&) = default;
};

} // namespace halvorine
