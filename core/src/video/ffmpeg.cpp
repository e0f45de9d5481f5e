#include "video/ffmpeg.hpp"

#include <array>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace halvorine::ffmpeg {

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

bool PictureScaler::scale(const PixelBuffer& source, std::uint8_t* const dst[], const int dstStride[]) {
    const PixelFormat format = source.format();
    if (!context_ || source.width() != srcWidth_ || source.height() != srcHeight_ || format != srcFormat_) {
        const AVPixelFormat from = format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
        context_.reset(sws_getContext(source.width(), source.height(), from, dstWidth_, dstHeight_,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!context_) {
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
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    for (int p = 0; p < source.planeCount(); ++p) {
        planes[p] = source.data(p);
        strides[p] = static_cast<int>(source.stride(p));
    }
    return sws_scale(context_.get(), planes.data(), strides.data(), 0, srcHeight_, dst, dstStride) ==
           dstHeight_;
}

} // namespace halvorine::ffmpeg
