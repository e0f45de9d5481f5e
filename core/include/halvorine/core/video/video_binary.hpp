#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <cstddef>

// The packed binary form of one encoded frame: a 10-byte big-endian header
// (format 1, keyframe flag, width, height, SPS length, PPS length), then SPS,
// PPS and the access unit.
namespace halvorine::VideoBinary {

inline constexpr std::size_t headerSize = 10;
inline constexpr int maxSide = 4096;

// Throws ProtocolError malformed for a frame that has no packed form: a side
// outside 1...4096, not exactly SPS and PPS, an empty or over-65535-byte
// parameter set, an empty access unit, or more than the wire's payload limit
// in all.
Bytes encode(const VideoFrame& frame);

// Throws ProtocolError oversized for fewer than 11 or more than 8 MiB of
// bytes, and malformed for a header that does not describe them. Every part of
// the result is its own copy.
VideoFrame decode(ByteView packed);

} // namespace halvorine::VideoBinary
