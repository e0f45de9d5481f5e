#pragma once

#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <memory>
#include <optional>

namespace halvorine {

// The phone's H.264 decoder: one decoding session, rebuilt whenever the
// stream's parameter sets change, that gives one 4:2:0 picture per access
// unit (no frame delay). Used from one thread at a time.
class FrameDecoder {
  public:
    FrameDecoder();
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // The picture, cropped to the frame's size, or none when the decoder
    // gave nothing for this access unit. The picture keeps the decoder's
    // buffer until its last copy is gone. Throws CodecError: invalidFrame for
    // a frame H264Sample refuses, a status when the codec library fails.
    std::optional<PixelBuffer> decode(const VideoFrame& frame);

    // Drops the session; the next frame builds a new one.
    void invalidate();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace halvorine
