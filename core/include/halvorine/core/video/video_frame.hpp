#pragma once

#include "halvorine/core/base/json_value.hpp"
#include "halvorine/core/base/shared_bytes.hpp"

#include <vector>

namespace halvorine {

// One encoded H.264 access unit. `avcc` holds NAL units each preceded by a
// 4-byte big-endian length; `parameterSets` are SPS then PPS, without start
// codes. The record itself checks nothing.
//
// The bytes are shared, never copied with the record: the encoder lays a
// frame out in its packed form once (VideoBinary), the parts are views of
// that one buffer, and a frame received in packed form keeps the buffer it
// arrived in. Equality compares the bytes, wherever they lie.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<SharedBytes> parameterSets;
    SharedBytes avcc;
    bool isKeyframe = false;

    static VideoFrame fromJson(const json::Value& v);
    json::Value toJson() const;

    friend bool operator==(const VideoFrame&, const VideoFrame&) = default;
};

} // namespace halvorine
