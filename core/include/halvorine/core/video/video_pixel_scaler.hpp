#pragma once

#include "halvorine/core/video/pixel_buffer.hpp"

#include <cstddef>
#include <memory>

namespace halvorine {

// Brings captured pictures to one encoder's size. Scaling and the colour
// conversion the encoder needs anyway happen in one pass, so the scaled
// pictures come out as 4:2:0 (BT.709, limited range) in a pool of reusable
// buffers; two passes through BGRA cost about three times as much. A 4:2:0
// source (the sharp stream's picture, for the balanced one) is scaled as it
// is, with no detour through BGRA, at about a fifth of the cost of scaling the
// capture. The buffers have their edges repeated to the even size (see
// PixelBuffer::repeatEdges), so the encoder reads them without a copy, and
// carry what changed in their source (PixelBuffer::changes), mapped to their
// size, so the encoder can leave unchanged parts alone. One
// scaler is used from one thread; a new size needs a new scaler.
class VideoPixelScaler {
  public:
    // Buffers of one scaler that may be held at once; the next `resize` fails
    // until one is released, so a stalled consumer cannot make memory grow.
    static constexpr std::size_t poolCapacity = 6;

    // Throws CodecError::invalidFrame unless both sides lie in 1...4096.
    VideoPixelScaler(int width, int height);
    ~VideoPixelScaler();
    VideoPixelScaler(const VideoPixelScaler&) = delete;
    VideoPixelScaler& operator=(const VideoPixelScaler&) = delete;

    // A buffer already at the target size comes back as the very same buffer,
    // untouched, BGRA or 4:2:0 (the encoder takes both). Anything else, BGRA
    // or 4:2:0, is scaled into a pooled 4:2:0 buffer: only the rows that
    // changed since the picture the buffer last held, when the source says
    // (PixelBuffer::changes), otherwise whole; either way the buffer comes out
    // as a whole scaling makes it. Throws
    // CodecError: invalidFrame for an empty buffer; a status when the pool has
    // no free buffer, memory runs out or the scaling fails. Nothing else.
    PixelBuffer resize(const PixelBuffer& buffer);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

  private:
    struct Impl;
    int width_;
    int height_;
    std::unique_ptr<Impl> impl_;
};

} // namespace halvorine
