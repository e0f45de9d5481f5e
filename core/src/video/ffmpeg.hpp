#pragma once

// The one place that names FFmpeg's C handles: one owning alias per handle,
// so no other file frees one by hand. Private to the Core library.

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace halvorine::ffmpeg {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const noexcept { sws_freeContext(s); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Scaler = std::unique_ptr<SwsContext, SwsFree>;

// Keeps the codec libraries' informational chatter (one banner per encoder)
// out of our output; errors still reach standard error.
void quietLogs();

// One libswscale pass from BGRA of any size to a fixed size and format
// (BGRA again, or YUV 4:2:0 in BT.709 limited range, the colours the encoder
// writes into the stream). The context is rebuilt only when the source size
// changes.
class BgraConverter {
  public:
    BgraConverter(int dstWidth, int dstHeight, AVPixelFormat dstFormat)
        : dstWidth_(dstWidth), dstHeight_(dstHeight), dstFormat_(dstFormat) {}

    // Converts the whole source picture into the destination planes; false
    // when libswscale cannot serve these sizes.
    bool convert(const std::uint8_t* src, std::size_t srcStride, int srcWidth, int srcHeight,
                 std::uint8_t* const dst[], const int dstStride[]);

  private:
    int dstWidth_;
    int dstHeight_;
    AVPixelFormat dstFormat_;
    int srcWidth_ = 0;
    int srcHeight_ = 0;
    Scaler context_;
};

} // namespace halvorine::ffmpeg
