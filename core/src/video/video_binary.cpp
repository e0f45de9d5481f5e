#include "halvorine/core/video/video_binary.hpp"

#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <limits>

namespace halvorine::VideoBinary {

namespace {

constexpr std::size_t maxParameterSet = std::numeric_limits<std::uint16_t>::max();

[[noreturn]] void fail(ProtocolError::Code code) {
    throw ProtocolError(code);
}

bool validSide(int side) {
    return side >= 1 && side <= maxSide;
}

bool validParameterSet(const Bytes& set) {
    return !set.empty() && set.size() <= maxParameterSet;
}

} // namespace

Bytes encode(const VideoFrame& frame) {
    using enum ProtocolError::Code;
    if (!validSide(frame.width) || !validSide(frame.height)) {
        fail(malformed);
    }
    if (frame.parameterSets.size() != 2) {
        fail(malformed);
    }
    const Bytes& sps = frame.parameterSets[0];
    const Bytes& pps = frame.parameterSets[1];
    if (!validParameterSet(sps) || !validParameterSet(pps) || frame.avcc.empty()) {
        fail(malformed);
    }
    // Each part is below the limit on its own here, so the sum cannot wrap.
    const std::size_t size = headerSize + sps.size() + pps.size() + frame.avcc.size();
    if (size > Wire::maxPayload) {
        fail(malformed);
    }

    Bytes out;
    out.reserve(size);
    out.push_back(1);
    out.push_back(frame.isKeyframe ? 1 : 0);
    be::append16(out, static_cast<std::uint16_t>(frame.width));
    be::append16(out, static_cast<std::uint16_t>(frame.height));
    be::append16(out, static_cast<std::uint16_t>(sps.size()));
    be::append16(out, static_cast<std::uint16_t>(pps.size()));
    out.insert(out.end(), sps.begin(), sps.end());
    out.insert(out.end(), pps.begin(), pps.end());
    out.insert(out.end(), frame.avcc.begin(), frame.avcc.end());
    return out;
}

VideoFrame decode(ByteView packed) {
    using enum ProtocolError::Code;
    if (packed.size() < headerSize + 1 || packed.size() > Wire::maxPayload) {
        fail(oversized);
    }
    const int width = be::read16(packed, 2);
    const int height = be::read16(packed, 4);
    const std::size_t spsLength = be::read16(packed, 6);
    const std::size_t ppsLength = be::read16(packed, 8);
    if (packed[0] != 1 || packed[1] > 1 || !validSide(width) || !validSide(height) || spsLength == 0 ||
        ppsLength == 0 || headerSize + spsLength + ppsLength >= packed.size()) {
        fail(malformed);
    }

    const auto copy = [&](std::size_t from, std::size_t count) {
        const auto part = packed.subspan(from, count);
        return Bytes(part.begin(), part.end());
    };
    const std::size_t avccStart = headerSize + spsLength + ppsLength;
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.parameterSets.reserve(2);
    frame.parameterSets.push_back(copy(headerSize, spsLength));
    frame.parameterSets.push_back(copy(headerSize + spsLength, ppsLength));
    frame.avcc = copy(avccStart, packed.size() - avccStart);
    frame.isKeyframe = packed[1] == 1;
    return frame;
}

} // namespace halvorine::VideoBinary
