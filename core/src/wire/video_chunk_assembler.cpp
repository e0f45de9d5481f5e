#include "halvorine/core/wire/video_chunk_assembler.hpp"

#include "halvorine/core/wire/protocol_error.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "halvorine/core/wire/wire.hpp"

namespace halvorine {

std::optional<Bytes> VideoChunkAssembler::append(ByteView chunk) {
    using enum ProtocolError::Code;
    if (chunk.size() <= VideoChunks::headerSize || chunk.size() > VideoChunks::maxChunkSize) {
        throw ProtocolError(malformed);
    }
    const std::uint64_t id = be::read64(chunk, 0);
    const std::size_t total = be::read32(chunk, 8);
    const std::size_t offset = be::read32(chunk, 12);
    if (total == 0 || total > Wire::maxPayload) {
        throw ProtocolError(oversized);
    }

    // Every check runs before anything changes, so a refused chunk leaves a
    // payload under way intact (and an idle assembler idle).
    const bool starting = !id_;
    if (starting ? offset != 0 : (id != *id_ || total != total_ || offset != bytes_.size())) {
        throw ProtocolError(malformed);
    }
    const auto data = chunk.subspan(VideoChunks::headerSize);
    if (data.size() > total - offset) {
        throw ProtocolError(malformed);
    }

    if (starting) {
        // The whole size at once, so later chunks never reallocate.
        bytes_.reserve(total);
        id_ = id;
        total_ = total;
    }
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    if (bytes_.size() < total_) {
        return std::nullopt;
    }
    Bytes payload = std::move(bytes_);
    bytes_ = Bytes();
    id_.reset();
    total_ = 0;
    return payload;
}

} // namespace halvorine
