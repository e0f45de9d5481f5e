#pragma once

// The one place that names FFmpeg's C handles: one owning alias per handle,
// so no other file frees one by hand. Private to the Core library.

#include "halvorine/core/video/pixel_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// One libswscale pass from a BGRA or 4:2:0 picture of any size to 4:2:0 of a
// fixed size, BT.709 limited range (the colours the encoder writes into the
// stream). A 4:2:0 source already has those colours and is only scaled. The
// context is rebuilt only when the source's size or format changes.
class PictureScaler {
  public:
    PictureScaler(int dstWidth, int dstHeight) : dstWidth_(dstWidth), dstHeight_(dstHeight) {}

    // Scales the whole source picture into the destination planes; false
    // when libswscale cannot serve these sizes.
    bool scale(const PixelBuffer& source, std::uint8_t* const dst[], const int dstStride[]);

    // Rows or columns [first, end) of the destination.
    struct Span {
        int first;
        int end;
    };
    // Scales the source into the destination rows of each span of `rows`
    // (ascending, apart, within the destination), and of those rows the
    // columns `columns` at least; the other pixels stay as they are. Each
    // pixel written comes out as a whole scaling makes it. Spans are widened
    // to the rows libswscale scales together.
    bool scaleRows(const PixelBuffer& source, const PixelBuffer& destination, std::vector<Span> rows,
                   Span columns);

  private:
    // A context for a band of a 4:2:0 source a whole number of times as
    // large as the destination, `width` x `height` of the destination, and
    // the picture it scales into.
    struct Band {
        int width;
        int height;
        Scaler context;
        PixelBuffer scaled;
    };

    bool prepare(const PixelBuffer& source);
    Scaler contextFor(int srcWidth, int srcHeight, int dstWidth, int dstHeight, int threads) const;
    Band* bandOf(int width, int height);
    bool scaleBand(const PixelBuffer& source, const PixelBuffer& destination, const std::vector<Span>& rows,
                   Span columns);

    int dstWidth_;
    int dstHeight_;
    PixelFormat srcFormat_ = PixelFormat::bgra;
    int srcWidth_ = 0;
    int srcHeight_ = 0;
    Scaler context_;
    // The latest few band sizes used, latest last.
    std::vector<Band> bands_;
};

} // namespace halvorine::ffmpeg
