#include "halvorine/core/phone/frame_decoder.hpp"

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/h264_sample.hpp"
#include "video/ffmpeg.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

namespace halvorine {
namespace {

// The cores this process may run on, which under a container's or a
// launcher's CPU set are fewer than the machine has.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&set));
}

// Frame records handed out with pictures and taken back, emptied, once the
// picture's last copy is gone, on whatever thread that happens. Shared
// with the pictures, so it outlives a decoder whose pictures are still
// shown.
class FrameShelf {
  public:
    ffmpeg::Frame take() {
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                ffmpeg::Frame frame = std::move(free_.back());
                free_.pop_back();
                return frame;
            }
        }
        return ffmpeg::Frame(av_frame_alloc());
    }

    // The picture's planes go back to the decoder's own pool here.
    void giveBack(AVFrame* frame) {
        ffmpeg::Frame owned(frame);
        av_frame_unref(frame);
        const std::lock_guard lock(mutex_);
        if (free_.size() < keep) {
            free_.push_back(std::move(owned));
        }
    }

  private:
    // A picture on screen, one being drawn, one decoded: a few are plenty.
    static constexpr std::size_t keep = 4;
    std::mutex mutex_;
    std::vector<ffmpeg::Frame> free_;
};

} // namespace

struct FrameDecoder::Impl {
    ffmpeg::CodecContext codec;
    std::optional<H264FormatDescription> format;
    ffmpeg::Packet packet{av_packet_alloc()};
    // The access unit's one copy goes here: libavcodec wants padding behind
    // it, which a received buffer does not have. Reused while the decoder
    // has let go of it, which it has once a picture is out.
    AVBufferRef* input = nullptr;
    std::shared_ptr<FrameShelf> frames = std::make_shared<FrameShelf>();

    ~Impl() { av_buffer_unref(&input); }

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
        context->thread_count = std::clamp(usableCores(), 1, 4);
        if (const int status = avcodec_open2(context.get(), h264, nullptr); status < 0) {
            throw CodecError::withStatus(status);
        }
        codec = std::move(context);
        format = description;
    }

    // Copies the access unit into the reused input buffer and points the
    // packet at it, as a reference libavcodec can keep without copying.
    int fill(ByteView accessUnit) {
        const std::size_t needed = accessUnit.size() + AV_INPUT_BUFFER_PADDING_SIZE;
        if (!input || !av_buffer_is_writable(input) || static_cast<std::size_t>(input->size) < needed) {
            av_buffer_unref(&input);
            // Some room to spare, so a slightly larger keyframe does not
            // make it again.
            input = av_buffer_alloc(needed + needed / 4);
            if (!input) {
                return AVERROR(ENOMEM);
            }
        }
        std::memcpy(input->data, accessUnit.data(), accessUnit.size());
        std::memset(input->data + accessUnit.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
        AVPacket* p = packet.get();
        p->buf = av_buffer_ref(input);
        if (!p->buf) {
            return AVERROR(ENOMEM);
        }
        p->data = input->data;
        p->size = static_cast<int>(accessUnit.size());
        return 0;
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
    if (const int status = impl_->fill(sample.data); status < 0) {
        throw CodecError::withStatus(status);
    }
    const int sent = avcodec_send_packet(impl_->codec.get(), packet);
    av_packet_unref(packet);
    if (sent < 0) {
        throw CodecError::withStatus(sent);
    }
    ffmpeg::Frame picture = impl_->frames->take();
    if (!picture) {
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    const int received = avcodec_receive_frame(impl_->codec.get(), picture.get());
    if (received < 0) {
        impl_->frames->giveBack(picture.release());
        if (received == AVERROR(EAGAIN)) {
            return std::nullopt;
        }
        throw CodecError::withStatus(received);
    }
    if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P) {
        impl_->frames->giveBack(picture.release());
        throw CodecError::invalidFrame();
    }
    // An odd side is coded one pixel larger; the frame says what to show.
    const int width = std::min(picture->width, frame.width);
    const int height = std::min(picture->height, frame.height);
    std::array<std::uint8_t*, 3> planes{picture->data[0], picture->data[1], picture->data[2]};
    std::array<std::size_t, 3> strides{static_cast<std::size_t>(picture->linesize[0]),
                                       static_cast<std::size_t>(picture->linesize[1]),
                                       static_cast<std::size_t>(picture->linesize[2])};
    // The picture lives in the decoder's own pool; the last copy gives it
    // back there, and the record to the shelf.
    AVFrame* held = picture.release();
    try {
        return PixelBuffer::wrapPlanes(planes, strides, width, height,
                                       [shelf = impl_->frames, held] { shelf->giveBack(held); });
    } catch (...) {
        impl_->frames->giveBack(held);
        throw;
    }
}

} // namespace halvorine
