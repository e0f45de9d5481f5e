#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/shared_bytes.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvorine {

// What a decoder is set up for: one stream's parameter sets. Two samples need
// the same decoder exactly when their descriptions are equal.
struct H264FormatDescription {
    static constexpr int nalLengthSize = 4;

    Bytes sps;
    Bytes pps;
    // The same sets as an AVC decoder configuration record with 4-byte NAL
    // lengths: the "extradata" an H.264 decoder takes for length-prefixed input.
    Bytes configurationRecord;

    friend bool operator==(const H264FormatDescription&, const H264FormatDescription&) = default;
};

// One access unit ready for the decoder: its own description, and the frame's
// access unit itself, shared rather than copied.
struct H264SampleBuffer {
    H264FormatDescription format;
    SharedBytes data;                     // NAL units, each behind a 4-byte big-endian length
    std::vector<std::size_t> sampleSizes; // one sample: the size of `data`
    std::int64_t presentationTime = 0;    // shown as soon as decoded, so no clock of its own
    bool displayImmediately = true;
};

// The phone's side of the encoder: turns a received VideoFrame into a sample
// its decoder accepts. The limits here bind what a host may send.
namespace H264Sample {

inline constexpr std::size_t maxParameterSetSize = 65'535;
inline constexpr std::size_t maxAccessUnitSize = 8 * 1024 * 1024 - 1;

// Throws CodecError::invalidFrame unless the frame has exactly two parameter
// sets of 1...65,535 bytes, an access unit of 1...8,388,607 bytes and sides in
// 1...4096; and a status when the sets are not an SPS and a PPS.
H264SampleBuffer make(const VideoFrame& frame);

} // namespace H264Sample
} // namespace halvorine
