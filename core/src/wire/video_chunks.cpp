#include "halvorine/core/wire/video_chunks.hpp"

#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/wire.hpp"

#include <algorithm>

namespace halvorine::VideoChunks {

Bytes encode(ByteView payload, std::uint64_t id, std::int64_t offset) {
    if (payload.empty() || payload.size() > Wire::maxPayload || offset < 0 ||
        static_cast<std::uint64_t>(offset) >= payload.size()) {
        throw ProtocolError(ProtocolError::Code::malformed);
    }
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t length = std::min(payload.size() - start, payloadLimit);

    Bytes out;
    out.reserve(headerSize + length);
    be::append64(out, id);
    be::append32(out, static_cast<std::uint32_t>(payload.size()));
    be::append32(out, static_cast<std::uint32_t>(start));
    const auto data = payload.subspan(start, length);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace halvorine::VideoChunks
