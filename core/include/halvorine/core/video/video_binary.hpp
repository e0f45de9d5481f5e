#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/shared_bytes.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <cstddef>
#include <cstdint>

// The packed binary form of one encoded frame: a 10-byte big-endian header
// (format 1, keyframe flag, width, height, SPS length, PPS length), then SPS,
// PPS and the access unit.
namespace halvorine::VideoBinary {

inline constexpr std::size_t headerSize = 10;
inline constexpr int maxSide = 4096;

// Writes the header of a frame with these parts to `out`, for a maker that
// lays the parts out behind it itself. Checks nothing.
void writeHeader(std::uint8_t* out, int width, int height, bool isKeyframe, std::size_t spsSize,
                 std::size_t ppsSize);

// Throws ProtocolError malformed for a frame that has no packed form: a side
// outside 1...4096, not exactly SPS and PPS, an empty or over-65535-byte
// parameter set, an empty access unit, or more than the wire's payload limit
// in all. A frame whose parts already lie in their packed form, behind
// their header, in one buffer (the encoder lays its frames out so, and a
// decoded frame keeps the buffer it came in) is handed out as it lies,
// without a copy; any other frame is packed into a new buffer.
SharedBytes encode(const VideoFrame& frame);

// Throws ProtocolError oversized for fewer than 11 or more than 8 MiB of
// bytes, and malformed for a header that does not describe them. The parts
// of the result are views of the packed bytes' own buffer: nothing is
// copied.
VideoFrame decode(const SharedBytes& packed);
// The same for bytes lent by the caller: they are copied once, into one
// buffer the parts share.
VideoFrame decode(ByteView packed);
inline VideoFrame decode(const Bytes& packed) {
    return decode(ByteView(packed));
}

} // namespace halvorine::VideoBinary
