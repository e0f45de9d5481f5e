#include "video/ffmpeg.hpp"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace halvorine::ffmpeg {

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

bool BgraConverter::convert(const std::uint8_t* src, std::size_t srcStride, int srcWidth, int srcHeight,
                            std::uint8_t* const dst[], const int dstStride[]) {
    if (!context_ || srcWidth != srcWidth_ || srcHeight != srcHeight_) {
        context_.reset(sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_BGRA, dstWidth_, dstHeight_, dstFormat_,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!context_) {
            return false;
        }
        srcWidth_ = srcWidth;
        srcHeight_ = srcHeight;
        if (dstFormat_ != AV_PIX_FMT_BGRA) {
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            // The source range is ignored for RGB input; 0 on the destination is the limited range.
            sws_setColorspaceDetails(context_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        }
    }
    const std::uint8_t* const srcPlanes[] = {src};
    const int srcStrides[] = {static_cast<int>(srcStride)};
    return sws_scale(context_.get(), srcPlanes, srcStrides, 0, srcHeight, dst, dstStride) == dstHeight_;
}

} // namespace halvorine::ffmpeg
