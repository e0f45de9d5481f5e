#pragma once

#include "halvorine/core/base/bytes.hpp"

#include <cstddef>
#include <cstdint>

namespace halvorine {

// Up to 100 ms of 48 kHz stereo sound: interleaved left/right samples, each a
// signed 16-bit little-endian integer. On the wire the sequence number comes
// first, as 8 big-endian bytes, then the samples unchanged.
struct AudioFrame {
    static constexpr double sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr std::size_t maxFrames = 4800;
    static constexpr std::size_t bytesPerFrame = 4;
    static constexpr std::size_t headerSize = 8;
    static constexpr std::size_t maxEncodedSize = headerSize + maxFrames * bytesPerFrame;

    std::uint64_t sequence = 0;
    Bytes pcm;

    // Whole frames only; a trailing partial frame is not counted.
    std::size_t frameCount() const { return pcm.size() / bytesPerFrame; }
    // Not empty, whole frames, at most maxFrames.
    bool isValid() const;

    // Throws ProtocolError malformed for a frame that is not valid.
    Bytes encoded() const;
    // Throws ProtocolError malformed for fewer than 12 or more than 19208
    // bytes, or samples that are not whole frames.
    static AudioFrame decode(ByteView payload);

    friend bool operator==(const AudioFrame&, const AudioFrame&) = default;
};

} // namespace halvorine
