#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstddef>
#include <cstdint>

// Cutting one video payload (a JSON frame or a packed frame) into chunks: an
// 8-byte id, the 4-byte total length and the 4-byte offset of the data, all
// big-endian, then at most `payloadLimit` bytes of the payload.
namespace halvorine::VideoChunks {

inline constexpr std::size_t payloadLimit = 32768;
inline constexpr std::size_t headerSize = 16;
inline constexpr std::size_t maxChunkSize = headerSize + payloadLimit;

// The chunk of `payload` that starts at `offset`; the sender advances the
// offset by each chunk's size minus `headerSize`. Throws ProtocolError
// malformed for an empty payload, one above the wire's payload limit, or an
// offset outside it.
Bytes encode(ByteView payload, std::uint64_t id, std::int64_t offset);

// The same chunk for a sender that writes its data from where it lies: how
// many payload bytes from `offset` it carries, and its header alone,
// appended to `out`. Both throw like encode().
std::size_t dataLength(std::size_t payloadSize, std::int64_t offset);
void appendHeader(Bytes& out, std::size_t payloadSize, std::uint64_t id, std::int64_t offset);

} // namespace halvorine::VideoChunks
