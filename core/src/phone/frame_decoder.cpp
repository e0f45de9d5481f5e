#include "halvorine/core/phone/frame_decoder.hpp"

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/h264_sample.hpp"
#include "video/ffmpeg.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/mem.h>
}

namespace halvorine {

struct FrameDecoder::Impl {
    ffmpeg::CodecContext codec;
    std::optional<H264FormatDescription> format;
    ffmpeg::Packet packet{av_packet_alloc()};

    void open(const H264FormatDescription& description) {
        codec.reset();
        format.reset();
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!h264) {
            throw CodecError::withStatus(AVERROR_DECODER_NOT_FOUND);
        }
        ffmpeg::CodecContext context(avcodec_alloc_context3(h264));
        if (!context) {
            throw CodecError::withStatus(AVERROR(ENOMEM));
        }
        const std::size_t size = description.configurationRecord.size();
        context->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) {
            throw CodecError::withStatus(AVERROR(ENOMEM));
        }
        std::memcpy(context->extradata, description.configurationRecord.data(), size);
        context->extradata_size = static_cast<int>(size);
        // One picture out per access unit: no reordering delay, and slice
        // threads only, since frame threads hold pictures back.
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context->thread_type = FF_THREAD_SLICE;
        context->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        if (const int status = avcodec_open2(context.get(), h264, nullptr); status < 0) {
            throw CodecError::withStatus(status);
        }
        codec = std::move(context);
        format = description;
    }
};

FrameDecoder::FrameDecoder() : impl_(std::make_unique<Impl>()) {
    ffmpeg::quietLogs();
}
FrameDecoder::~FrameDecoder() = default;

void FrameDecoder::invalidate() {
    impl_->codec.reset();
    impl_->format.reset();
}

std::optional<PixelBuffer> FrameDecoder::decode(const VideoFrame& frame) {
    const H264SampleBuffer sample = H264Sample::make(frame);
    if (!impl_->format || *impl_->format != sample.format) {
        invalidate();
        impl_->open(sample.format);
    }
    if (!impl_->codec) {
        throw CodecError::invalidFrame();
    }
    AVPacket* packet = impl_->packet.get();
    if (!packet) {
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    if (const int status = av_new_packet(packet, static_cast<int>(sample.data.size())); status < 0) {
        throw CodecError::withStatus(status);
    }
    std::memcpy(packet->data, sample.data.data(), sample.data.size());
    const int sent = avcodec_send_packet(impl_->codec.get(), packet);
    av_packet_unref(packet);
    if (sent < 0) {
        throw CodecError::withStatus(sent);
    }
    ffmpeg::Frame picture(av_frame_alloc());
    if (!picture) {
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    const int received = avcodec_receive_frame(impl_->codec.get(), picture.get());
    if (received == AVERROR(EAGAIN)) {
        return std::nullopt;
    }
    if (received < 0) {
        throw CodecError::withStatus(received);
    }
    if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P) {
        throw CodecError::invalidFrame();
    }
    // An odd side is coded one pixel larger; the frame says what to show.
    const int width = std::min(picture->width, frame.width);
    const int height = std::min(picture->height, frame.height);
    std::array<std::uint8_t*, 3> planes{picture->data[0], picture->data[1], picture->data[2]};
    std::array<std::size_t, 3> strides{static_cast<std::size_t>(picture->linesize[0]),
                                       static_cast<std::size_t>(picture->linesize[1]),
                                       static_cast<std::size_t>(picture->linesize[2])};
    // The picture lives in the decoder's own pool; the wrapper returns it
    // there when the last copy goes.
    auto held = std::make_shared<ffmpeg::Frame>(std::move(picture));
    return PixelBuffer::wrapPlanes(planes, strides, width, height, [held] {});
}

} // namespace halvorine
