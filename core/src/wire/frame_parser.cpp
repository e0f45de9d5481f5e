#include "halvorine/core/wire/frame_parser.hpp"

namespace halvorine {

std::vector<Frame> FrameParser::append(ByteView bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());

    // Frames are read at an offset and the buffer compacted once at the end,
    // so a read holding many small frames costs linear time. The compaction
    // also runs when a bad header throws: completed frames leave the buffer
    // either way.
    std::vector<Frame> frames;
    std::size_t offset = 0;
    auto compact = [&] {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    while (buffer_.size() - offset >= Wire::headerSize) {
        const ByteView rest(buffer_.data() + offset, buffer_.size() - offset);
        const auto kind = Wire::kindFromRaw(rest[0]);
        if (!kind) {
            compact();
            throw ProtocolError(ProtocolError::Code::unknownKind);
        }
        const std::uint32_t length = be::read32(rest, 1);
        if (length > Wire::maxPayload) {
            compact();
            throw ProtocolError(ProtocolError::Code::oversized);
        }
        if (rest.size() < Wire::headerSize + length) {
            break;
        }
        const auto payload = rest.subspan(Wire::headerSize, length);
        frames.push_back(Frame{*kind, Bytes(payload.begin(), payload.end())});
        offset += Wire::headerSize + length;
    }
    compact();
    return frames;
}

} // namespace halvorine
