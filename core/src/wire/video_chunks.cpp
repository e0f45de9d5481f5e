#include "halvorine/core/wire/video_chunks.hpp"

#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <algorithm>

namespace halvorine::VideoChunks {

std::size_t dataLength(std::size_t payloadSize, std::int64_t offset) {
    if (payloadSize == 0 || payloadSize > Wire::maxPayload || offset < 0 ||
        static_cast<std::uint64_t>(offset) >= payloadSize) {
        throw ProtocolError(ProtocolError::Code::malformed);
    }
    return std::min(payloadSize - static_cast<std::size_t>(offset), payloadLimit);
}

void appendHeader(Bytes& out, std::size_t payloadSize, std::uint64_t id, std::int64_t offset) {
    dataLength(payloadSize, offset);
    be::append64(out, id);
    be::append32(out, static_cast<std::uint32_t>(payloadSize));
    be::append32(out, static_cast<std::uint32_t>(offset));
}

Bytes encode(ByteView payload, std::uint64_t id, std::int64_t offset) {
    const std::size_t length = dataLength(payload.size(), offset);
    Bytes out;
    out.reserve(headerSize + length);
    appendHeader(out, payload.size(), id, offset);
    const auto data = payload.subspan(static_cast<std::size_t>(offset), length);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace halvorine::VideoChunks
