#include "video/ffmpeg.hpp"

#include <algorithm>
#include <array>
#include <cstring>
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

Scaler PictureScaler::contextFor(int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                 int threads) const {
    const AVPixelFormat from = srcFormat_ == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
    Scaler context(sws_alloc_context());
    if (!context) {
        return context;
    }
    av_opt_set_int(context.get(), "srcw", srcWidth, 0);
    av_opt_set_int(context.get(), "srch", srcHeight, 0);
    av_opt_set_int(context.get(), "src_format", from, 0);
    av_opt_set_int(context.get(), "dstw", dstWidth, 0);
    av_opt_set_int(context.get(), "dsth", dstHeight, 0);
    av_opt_set_int(context.get(), "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(context.get(), "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(context.get(), "threads", threads, 0);
    if (sws_init_context(context.get(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // RGB spans the full range; 4:2:0 is limited (0) like the destination,
    // so its values pass unconverted.
    const int sourceRange = srcFormat_ == PixelFormat::bgra ? 1 : 0;
    sws_setColorspaceDetails(context.get(), bt709, sourceRange, bt709, 0, 0, 1 << 16, 1 << 16);
    return context;
}

bool PictureScaler::prepare(const PixelBuffer& source) {
    if (!context_ || source.width() != srcWidth_ || source.height() != srcHeight_ ||
        source.format() != srcFormat_) {
        bands_.clear();
        srcWidth_ = source.width();
        srcHeight_ = source.height();
        srcFormat_ = source.format();
        // Rows of the destination alone come through libswscale's slice
        // threads: its unthreaded path places a slice's luma rows as if they
        // were chroma rows, half as far down.
        context_ = contextFor(srcWidth_, srcHeight_, dstWidth_, dstHeight_, 2);
    }
    return context_ != nullptr;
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

// Scales the source's rows of `rows` through `context` into `to`.
bool scaleSlices(SwsContext* context, AVFrame* to, AVFrame* from, int srcHeight,
                 const std::vector<PictureScaler::Span>& rows) {
    if (sws_frame_start(context, to, from) < 0) {
        return false;
    }
    bool scaled = sws_send_slice(context, 0, static_cast<unsigned>(srcHeight)) >= 0;
    for (const PictureScaler::Span& span : rows) {
        scaled = scaled && sws_receive_slice(context, static_cast<unsigned>(span.first),
                                             static_cast<unsigned>(span.end - span.first)) >= 0;
    }
    sws_frame_end(context);
    return scaled;
}

// A band starts on a multiple of 16 rows and columns, where libswscale's
// dither pattern, eight pixels wide and high in each plane, starts again in
// the halved chroma planes too; it reaches 16 pixels past the ones asked for
// on every side, more than the bilinear filter reaches, so those do not see
// that the band ends; and its sides come in steps of 64 (or reach the
// picture's end), so a window moving about needs only a few contexts.
constexpr int bandAlignment = 16;
constexpr int bandMargin = 16;
constexpr int bandStep = 64;
// Contexts kept for bands of different sizes.
constexpr std::size_t bandsKept = 4;

// The band's extent along a side `size` long around `span` of it.
PictureScaler::Span bandAround(PictureScaler::Span span, int size) {
    int first = std::max(0, span.first - bandMargin) / bandAlignment * bandAlignment;
    const int end = std::min(size, span.end + bandMargin);
    int length = (end - first + bandStep - 1) / bandStep * bandStep;
    if (first + length > size) {
        // Where it can, the band keeps its length and moves back from the
        // picture's end; otherwise it ends there.
        if (length <= size && (size - length) % bandAlignment == 0) {
            first = size - length;
        } else {
            length = size - first;
        }
    }
    return {first, first + length};
}

int lengthOf(const PictureScaler::Span& span) {
    return span.end - span.first;
}

} // namespace

PictureScaler::Band* PictureScaler::bandOf(int width, int height) {
    const auto known = std::find_if(bands_.begin(), bands_.end(),
                                    [&](const Band& b) { return b.width == width && b.height == height; });
    if (known != bands_.end()) {
        std::rotate(known, known + 1, bands_.end());
        return &bands_.back();
    }
    const int factor = srcWidth_ / dstWidth_;
    // One thread: a band is small, and waking threads for it costs more
    // than they save. A band is scaled in one piece, so the unthreaded
    // slice path that misplaces rows is never taken.
    Scaler context = contextFor(factor * width, factor * height, width, height, 1);
    if (!context) {
        return nullptr;
    }
    if (bands_.size() >= bandsKept) {
        bands_.erase(bands_.begin());
    }
    bands_.push_back(
        {width, height, std::move(context), PixelBuffer::allocate(width, height, PixelFormat::yuv420)});
    return &bands_.back();
}

// A 4:2:0 source a whole number of times as large as the destination both
// ways has each destination pixel at the same place in a band of the source
// as in the whole picture, so a band of both scales as the whole would, away
// from the band's ends; the band goes into a picture of its own, and the
// pixels asked for into the destination.
bool PictureScaler::scaleBand(const PixelBuffer& source, const PixelBuffer& destination,
                              const std::vector<Span>& rows, Span columns) {
    const int factor = srcWidth_ / dstWidth_;
    const Span across = bandAround(columns, dstWidth_);
    const Span down = bandAround({rows.front().first, rows.back().end}, dstHeight_);
    Band* band = bandOf(lengthOf(across), lengthOf(down));
    if (!band) {
        return false;
    }
    std::array<const std::uint8_t*, 3> from{};
    std::array<int, 3> fromStrides{};
    std::array<std::uint8_t*, 3> to{};
    std::array<int, 3> toStrides{};
    for (int p = 0; p < 3; ++p) {
        const int shift = p == 0 ? 0 : 1;
        from[p] = source.row((factor * down.first) >> shift, p) + ((factor * across.first) >> shift);
        fromStrides[p] = static_cast<int>(source.stride(p));
        to[p] = band->scaled.data(p);
        toStrides[p] = static_cast<int>(band->scaled.stride(p));
    }
    if (sws_scale(band->context.get(), from.data(), fromStrides.data(), 0, factor * lengthOf(down), to.data(),
                  toStrides.data()) != lengthOf(down)) {
        return false;
    }
    for (const Span& span : rows) {
        for (int p = 0; p < 3; ++p) {
            const int shift = p == 0 ? 0 : 1;
            const int left = columns.first >> shift;
            const int right = (columns.end + shift) >> shift;
            for (int y = span.first >> shift; y < (span.end + shift) >> shift; ++y) {
                std::memcpy(destination.row(y, p) + left,
                            band->scaled.row(y - (down.first >> shift), p) + (left - (across.first >> shift)),
                            static_cast<std::size_t>(right - left));
            }
        }
    }
    return true;
}

bool PictureScaler::scaleRows(const PixelBuffer& source, const PixelBuffer& destination,
                              std::vector<Span> rows, Span columns) {
    if (!prepare(source)) {
        return false;
    }
    // libswscale scales rows in groups of `align`; only a slice that ends the
    // picture may be shorter, and then only the whole picture.
    const int align = static_cast<int>(sws_receive_slice_alignment(context_.get()));
    std::vector<Span> aligned;
    for (Span span : rows) {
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
    // A band pays for its copy and its context where it leaves out a good
    // part of the rows.
    columns = {std::max(0, columns.first), std::min(dstWidth_, columns.end)};
    const int factor = srcWidth_ / dstWidth_;
    if (srcFormat_ == PixelFormat::yuv420 && factor >= 2 && srcWidth_ == factor * dstWidth_ &&
        srcHeight_ == factor * dstHeight_ && columns.first < columns.end) {
        std::int64_t rowsArea = 0;
        for (const Span& span : aligned) {
            rowsArea += std::int64_t{lengthOf(span)} * dstWidth_;
        }
        const std::int64_t bandArea = std::int64_t{lengthOf(columns) + 2 * bandMargin} *
                                      (rows.back().end - rows.front().first + 2 * bandMargin);
        if (2 * bandArea <= rowsArea) {
            return scaleBand(source, destination, rows, columns);
        }
    }
    const Frame from = frameOver(source);
    const Frame to = frameOver(destination);
    return from && to && scaleSlices(context_.get(), to.get(), from.get(), srcHeight_, aligned);
}

} // namespace halvorine::ffmpeg
