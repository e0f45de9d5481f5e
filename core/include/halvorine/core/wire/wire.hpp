#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/wire/protocol_error.hpp"

#include <cstdint>
#include <optional>

namespace halvorine::Wire {

inline constexpr std::uint16_t port = 49271;
inline constexpr int version = 6;
inline constexpr std::size_t maxPayload = 8 * 1024 * 1024;
inline constexpr std::size_t headerSize = 5;

// The raw value of each kind is its place in this list, counting from 1.
enum class Kind : std::uint8_t {
    hello = 1,
    input,
    video,
    ping,
    pairRequest,
    pairResponse,
    pairAck,
    audio,
    session,
    sessionRejected,
    sessionChallenge,
    sessionAuthenticate,
    power,
    requestKeyframe,
    videoQuality,
    pointerScale,
    microphoneControl,
    microphoneAudio,
    viewingQuality,
    videoChunk,
    videoBinaryChunk,
    videoBinary,
    videoFeedback,
};

inline constexpr std::uint8_t kindCount = 23;

// The kind for a raw byte, or none outside 1...23.
constexpr std::optional<Kind> kindFromRaw(std::uint8_t raw) {
    if (raw == 0 || raw > kindCount) {
        return std::nullopt;
    }
    return static_cast<Kind>(raw);
}

constexpr std::uint8_t rawValue(Kind kind) {
    return static_cast<std::uint8_t>(kind);
}

// One frame: kind byte, 4-byte big-endian length, payload. Throws
// ProtocolError oversized for a payload above maxPayload.
Bytes encode(Kind kind, ByteView payload);
// The frame's first `headerSize` bytes alone, for a payload written from
// where it lies: as a buffer of their own, or appended to `out`. Throw like
// encode().
Bytes header(Kind kind, std::size_t payloadSize);
void appendHeader(Bytes& out, Kind kind, std::size_t payloadSize);

} // namespace halvorine::Wire
