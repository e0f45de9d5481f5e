#include "halvorine/core/video/video_binary.hpp"

#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace halvorine::VideoBinary {

namespace {

constexpr std::size_t maxParameterSet = std::numeric_limits<std::uint16_t>::max();

[[noreturn]] void fail(ProtocolError::Code code) {
    throw ProtocolError(code);
}

bool validSide(int side) {
    return side >= 1 && side <= maxSide;
}

bool validParameterSet(const SharedBytes& set) {
    return !set.empty() && set.size() <= maxParameterSet;
}

void write16(std::uint8_t* out, std::size_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

// The frame's packed form where its parts already lie one behind the other
// in one buffer, behind the very header that encode() would write.
std::optional<SharedBytes> laidOut(const VideoFrame& frame, std::size_t size) {
    const SharedBytes& sps = frame.parameterSets[0];
    const SharedBytes& pps = frame.parameterSets[1];
    const auto& buffer = frame.avcc.buffer();
    if (!buffer || sps.buffer() != buffer || pps.buffer() != buffer || sps.offset() < headerSize ||
        pps.offset() != sps.offset() + sps.size() || frame.avcc.offset() != pps.offset() + pps.size()) {
        return std::nullopt;
    }
    const std::size_t start = sps.offset() - headerSize;
    std::array<std::uint8_t, headerSize> header;
    writeHeader(header.data(), frame.width, frame.height, frame.isKeyframe, sps.size(), pps.size());
    if (!std::equal(header.begin(), header.end(), buffer->data() + start)) {
        return std::nullopt;
    }
    return SharedBytes(buffer, start, size);
}

} // namespace

void writeHeader(std::uint8_t* out, int width, int height, bool isKeyframe, std::size_t spsSize,
                 std::size_t ppsSize) {
    out[0] = 1;
    out[1] = isKeyframe ? 1 : 0;
    write16(out + 2, static_cast<std::size_t>(width));
    write16(out + 4, static_cast<std::size_t>(height));
    write16(out + 6, spsSize);
    write16(out + 8, ppsSize);
}

SharedBytes encode(const VideoFrame& frame) {
    using enum ProtocolError::Code;
    if (!validSide(frame.width) || !validSide(frame.height)) {
        fail(malformed);
    }
    if (frame.parameterSets.size() != 2) {
        fail(malformed);
    }
    const SharedBytes& sps = frame.parameterSets[0];
    const SharedBytes& pps = frame.parameterSets[1];
    if (!validParameterSet(sps) || !validParameterSet(pps) || frame.avcc.empty()) {
        fail(malformed);
    }
    // Each part is below the limit on its own here, so the sum cannot wrap.
    const std::size_t size = headerSize + sps.size() + pps.size() + frame.avcc.size();
    if (size > Wire::maxPayload) {
        fail(malformed);
    }
    if (auto packed = laidOut(frame, size)) {
        return std::move(*packed);
    }

    Bytes out;
    out.reserve(size);
    out.resize(headerSize);
    writeHeader(out.data(), frame.width, frame.height, frame.isKeyframe, sps.size(), pps.size());
    for (const SharedBytes* part : {&sps, &pps, &frame.avcc}) {
        out.insert(out.end(), part->begin(), part->end());
    }
    return SharedBytes(std::move(out));
}

VideoFrame decode(const SharedBytes& packed) {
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

    const std::size_t avccStart = headerSize + spsLength + ppsLength;
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.parameterSets.reserve(2);
    frame.parameterSets.push_back(packed.slice(headerSize, spsLength));
    frame.parameterSets.push_back(packed.slice(headerSize + spsLength, ppsLength));
    frame.avcc = packed.slice(avccStart, packed.size() - avccStart);
    frame.isKeyframe = packed[1] == 1;
    return frame;
}

VideoFrame decode(ByteView packed) {
    // The size is checked before the copy, so no caller can make one above
    // the limit.
    if (packed.size() < headerSize + 1 || packed.size() > Wire::maxPayload) {
        fail(ProtocolError::Code::oversized);
    }
    return decode(SharedBytes(Bytes(packed.begin(), packed.end())));
}

} // namespace halvorine::VideoBinary
