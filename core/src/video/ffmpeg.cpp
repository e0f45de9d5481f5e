#include "video/ffmpeg.hpp"

#include <algorithm>
#include <array>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace halvorine::ffmpeg {

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

bool PictureScaler::prepare(const PixelBuffer& source) {
    const PixelFormat format = source.format();
    if (!context_ || source.width() != srcWidth_ || source.height() != srcHeight_ || format != srcFormat_) {
        const AVPixelFormat from = format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
        context_.reset(sws_alloc_context());
        if (!context_) {
            return false;
        }
        av_opt_set_int(context_.get(), "srcw", source.width(), 0);
        av_opt_set_int(context_.get(), "srch", source.height(), 0);
        av_opt_set_int(context_.get(), "src_format", from, 0);
        av_opt_set_int(context_.get(), "dstw", dstWidth_, 0);
        av_opt_set_int(context_.get(), "dsth", dstHeight_, 0);
        av_opt_set_int(context_.get(), "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(context_.get(), "sws_flags", SWS_BILINEAR, 0);
        // Rows of the destination alone come through libswscale's slice
        // threads: its unthreaded path places a slice's luma rows as if they
        // were chroma rows, half as far down.
        av_opt_set_int(context_.get(), "threads", 2, 0);
        if (sws_init_context(context_.get(), nullptr, nullptr) < 0) {
            context_.reset();
            return false;
        }
        srcWidth_ = source.width();
        srcHeight_ = source.height();
        srcFormat_ = format;
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // RGB spans the full range; 4:2:0 is limited (0) like the destination,
        // so its values pass unconverted.
        const int sourceRange = format == PixelFormat::bgra ? 1 : 0;
        sws_setColorspaceDetails(context_.get(), bt709, sourceRange, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool PictureScaler::scale(const PixelBuffer& source, std::uint8_t* const dst[], const int dstStride[]) {
    if (!prepare(source)) {
        return false;
    }
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    for (int p = 0; p < source.planeCount(); ++p) {
        planes[p] = source.data(p);
        strides[p] = static_cast<int>(source.stride(p));
    }
    return sws_scale(context_.get(), planes.data(), strides.data(), 0, srcHeight_, dst, dstStride) ==
           dstHeight_;
}

namespace {

// A frame over planes that belong to someone else. libswscale takes a
// reference to each frame it is given, and copies a frame without a buffer
// of its own; this one has a buffer that frees nothing.
Frame frameOver(const PixelBuffer& picture) {
    Frame frame(av_frame_alloc());
    if (!frame) {
        return frame;
    }
    frame->format = picture.format() == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
    frame->width = picture.width();
    frame->height = picture.height();
    for (int p = 0; p < picture.planeCount(); ++p) {
        frame->data[p] = picture.data(p);
        frame->linesize[p] = static_cast<int>(picture.stride(p));
    }
    frame->buf[0] = av_buffer_create(
        picture.data(0), 1, [](void*, std::uint8_t*) {}, nullptr, 0);
    if (!frame->buf[0]) {
        frame.reset();
    }
    return frame;
}

} // namespace

bool PictureScaler::scaleRows(const PixelBuffer& source, const PixelBuffer& destination,
                              std::vector<RowSpan> rows) {
    if (!prepare(source)) {
        return false;
    }
    // libswscale scales rows in groups of `align`; only a slice that ends the
    // picture may be shorter, and then only the whole picture.
    const int align = static_cast<int>(sws_receive_slice_alignment(context_.get()));
    std::vector<RowSpan> aligned;
    for (RowSpan span : rows) {
        span.first -= span.first % align;
        span.end = std::min(dstHeight_, (span.end + align - 1) / align * align);
        if (!aligned.empty() && span.first <= aligned.back().end) {
            aligned.back().end = std::max(aligned.back().end, span.end);
        } else {
            aligned.push_back(span);
        }
    }
    const bool whole = aligned.empty() || (aligned.back().end == dstHeight_ && dstHeight_ % align != 0) ||
                       (aligned.size() == 1 && aligned[0].first == 0 && aligned[0].end == dstHeight_);
    if (whole) {
        std::uint8_t* const planes[] = {destination.data(0), destination.data(1), destination.data(2)};
        const int strides[] = {static_cast<int>(destination.stride(0)),
                               static_cast<int>(destination.stride(1)),
                               static_cast<int>(destination.stride(2))};
        return scale(source, planes, strides);
    }
    const Frame from = frameOver(source);
    const Frame to = frameOver(destination);
    if (!from || !to || sws_frame_start(context_.get(), to.get(), from.get()) < 0) {
        return false;
    }
    bool scaled = sws_send_slice(context_.get(), 0, static_cast<unsigned>(srcHeight_)) >= 0;
    for (const RowSpan& span : aligned) {
        scaled = scaled && sws_receive_slice(context_.get(), static_cast<unsigned>(span.first),
                                             static_cast<unsigned>(span.end - span.first)) >= 0;
    }
    sws_frame_end(context_.get());
    return scaled;
}

} // namespace halvorine::ffmpeg
