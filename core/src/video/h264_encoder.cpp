#include "halvorine/core/video/h264_encoder.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
}

#include "halvorine/core/base/buffer_pool.hpp"
#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "video/ffmpeg.hpp"
#include "video/h264_nal.hpp"
#include "video/video_limits.hpp"

namespace halvorine {
namespace {

// What each stream is encoded with. The presets are the fastest ones that keep
// CABAC and the requested profile; the thread count is fixed and small because
// x264's automatic count makes small pictures slower, and the threads are
// slice threads, since frame threads would hold pictures back.
struct EncoderSettings {
    const char* profile;
    const char* preset;
    int threads;
};
constexpr EncoderSettings highSettings{"high", "superfast", 2};
constexpr EncoderSettings mainSettings{"main", "veryfast", 2};

// The rate control runs in x264's constant-rate mode: the peak rate equals
// the average and the buffer holds half a second, so no one-second window
// carries more than one and a half times the average. Only in this mode does
// x264 follow a rate changed between pictures; in its average-rate mode it
// keeps aiming at the rate it was opened with.
void applyRate(AVCodecContext& codec, int bitrate) {
    codec.bit_rate = bitrate;
    codec.rc_max_rate = bitrate;
    codec.rc_buffer_size = bitrate / 2;
}

bool validBitrate(int bitrate) {
    return bitrate >= H264Encoder::minBitrate && bitrate <= H264Encoder::maxBitrate;
}

// 4:2:0 needs even sides, and H.264 crops only in steps of two, so an odd
// side is encoded one pixel larger, its last row or column repeated.
int codedSide(int side) {
    return side + (side & 1);
}

// libavcodec keeps plane strides as int.
constexpr std::size_t maxLinesize = static_cast<std::size_t>(std::numeric_limits<int>::max());

struct Callbacks {
    std::function<void(VideoFrame)> onFrame;
    std::function<void()> onDrop;
    std::function<void(const CodecError&)> onError;
};

// The ending of one picture. Ending consumes it, so no path can end a picture
// twice; one that is never ended was never encoded and ends as a drop, so
// none can go unanswered either. It keeps the callbacks alive while one runs,
// even if the owner destroys the encoder from inside it.
class Completion {
  public:
    Completion() = default;
    explicit Completion(std::shared_ptr<const Callbacks> callbacks) : callbacks_(std::move(callbacks)) {}
    Completion(Completion&&) noexcept = default;
    Completion& operator=(Completion&& other) noexcept {
        if (this != &other) {
            std::move(*this).drop();
            callbacks_ = std::move(other.callbacks_);
        }
        return *this;
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { std::move(*this).drop(); }

    void frame(VideoFrame frame) && {
        if (const auto callbacks = take(); callbacks && callbacks->onFrame) {
            callbacks->onFrame(std::move(frame));
        }
    }
    void drop() && {
        if (const auto callbacks = take(); callbacks && callbacks->onDrop) {
            callbacks->onDrop();
        }
    }
    void error(const CodecError& error) && {
        if (const auto callbacks = take(); callbacks && callbacks->onError) {
            callbacks->onError(error);
        }
    }
    // The owner has let go of the encoder: nobody is left to tell.
    void abandon() && { callbacks_.reset(); }

  private:
    std::shared_ptr<const Callbacks> take() { return std::exchange(callbacks_, nullptr); }
    std::shared_ptr<const Callbacks> callbacks_;
};

struct Job {
    PixelBuffer picture;
    std::int64_t pts = 0;
    bool keyframe = false;
    Completion done;
};

struct Outcome {
    enum class Kind { frame, drop, error } kind;
    VideoFrame frame;
    CodecError error = CodecError::withStatus(0);
};

void finish(Completion&& done, Outcome&& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::frame:
        std::move(done).frame(std::move(outcome.frame));
        return;
    case Outcome::Kind::drop:
        std::move(done).drop();
        return;
    case Outcome::Kind::error:
        std::move(done).error(outcome.error);
        return;
    }
}

} // namespace

struct H264Encoder::Impl {
    Impl(int width, int height, int bitrate, bool highProfile);

    // The completion comes back when the picture is refused; the caller
    // ends it, as its last act, since the owner may destroy the encoder then.
    std::optional<Completion> submit(Job job);
    void requestBitrate(int bitrate);
    void shutdown();

    void run();
    Outcome encodeOne(Job& job);
    Outcome package(const AVPacket& packet);
    int borrow(const PixelBuffer& picture);
    int ownCopy(const PixelBuffer& picture);
    const PixelBuffer& evenSized(const PixelBuffer& picture);
    void copyPlanes(const PixelBuffer& picture);

    int width;
    int height;
    ffmpeg::CodecContext codec;
    ffmpeg::Frame frame;    // our own picture: converted BGRA, copied planes
    ffmpeg::Frame borrowed; // refers to the planes of a 4:2:0 picture
    ffmpeg::Packet packet;
    ffmpeg::PictureScaler converter;
    PixelBuffer padded; // only for odd sides, made once
    std::vector<Bytes> parameterSets;
    // The frames' packed forms: two pictures in flight, and up to three
    // frames queued per session beside them.
    BufferPool packedFrames{8};
    // Submitting thread only: taken at the first encode.
    std::int64_t lastPts = std::numeric_limits<std::int64_t>::min();
    std::shared_ptr<const Callbacks> callbacks;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;      // guarded by mutex
    int pending = 0;            // guarded by mutex: queued or being encoded
    bool stopping = false;      // guarded by mutex
    bool abandoned = false;     // guarded by mutex: stopped from a callback on the worker
    std::optional<int> newRate; // guarded by mutex
    std::thread worker;
};

H264Encoder::Impl::Impl(int width, int height, int bitrate, bool highProfile)
    : width(width), height(height), converter(codedSide(width), codedSide(height)) {
    ffmpeg::quietLogs();
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (x264 == nullptr) {
        throw CodecError::withStatus(AVERROR_ENCODER_NOT_FOUND);
    }
    codec.reset(avcodec_alloc_context3(x264));
    frame.reset(av_frame_alloc());
    borrowed.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!codec || !frame || !borrowed || !packet) {
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    const EncoderSettings& settings = highProfile ? highSettings : mainSettings;
    codec->width = codedSide(width);
    codec->height = codedSide(height);
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, 1'000'000};
    codec->framerate = AVRational{expectedFrameRate, 1};
    codec->gop_size = maxKeyframeInterval;
    codec->max_b_frames = 0;
    codec->thread_count = settings.threads;
    codec->thread_type = FF_THREAD_SLICE;
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    codec->color_range = AVCOL_RANGE_MPEG;
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_BT709;
    applyRate(*codec, bitrate);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.preset, 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", settings.profile, 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    // No keyframes of x264's own choosing: on a desktop a window switch or a
    // scrolled page looks like a scene cut, and each keyframe is a burst the
    // constant rate pays for with delay. The capture side forces one when a
    // phone needs it; otherwise one comes after every full interval.
    av_dict_set(&options, "sc_threshold", "0", 0);
    const int opened = avcodec_open2(codec.get(), x264, &options);
    const bool leftOver = av_dict_count(options) > 0;
    av_dict_free(&options);
    if (opened < 0) {
        throw CodecError::withStatus(opened);
    }
    if (leftOver) {
        throw CodecError::withStatus(AVERROR_OPTION_NOT_FOUND);
    }

    // The global header holds SPS and PPS; access units then carry none.
    if (codec->extradata != nullptr) {
        const ByteView header(codec->extradata, static_cast<std::size_t>(codec->extradata_size));
        Bytes sps;
        Bytes pps;
        for (const ByteView nal : h264::splitAnnexB(header)) {
            if (h264::nalType(nal) == h264::sps && sps.empty()) {
                sps.assign(nal.begin(), nal.end());
            } else if (h264::nalType(nal) == h264::pps && pps.empty()) {
                pps.assign(nal.begin(), nal.end());
            }
        }
        parameterSets = {std::move(sps), std::move(pps)};
    }

    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = codec->width;
    frame->height = codec->height;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->colorspace = AVCOL_SPC_BT709;
    if (const int status = av_frame_get_buffer(frame.get(), 0); status < 0) {
        throw CodecError::withStatus(status);
    }
    if (codedSide(width) != width || codedSide(height) != height) {
        padded = PixelBuffer::allocate(codedSide(width), codedSide(height));
    }
}

std::optional<Completion> H264Encoder::Impl::submit(Job job) {
    const std::lock_guard lock(mutex);
    if (stopping || pending >= maxPending) {
        return std::move(job.done);
    }
    ++pending;
    queue.push_back(std::move(job));
    wake.notify_one();
    return std::nullopt;
}

void H264Encoder::Impl::requestBitrate(int bitrate) {
    const std::lock_guard lock(mutex);
    newRate = bitrate;
}

void H264Encoder::Impl::shutdown() {
    // Stopped from one of its own callbacks on the worker, the encoder cannot
    // wait for itself: the worker ends once that callback returns, and the
    // last of it goes with the worker's own reference.
    const bool onWorker = std::this_thread::get_id() == worker.get_id();
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        abandoned = onWorker;
        wake.notify_one();
    }
    if (onWorker) {
        worker.detach();
    } else if (worker.joinable()) {
        worker.join();
    }
}

void H264Encoder::Impl::run() {
    std::deque<Job> abandonedJobs;
    for (;;) {
        Job job;
        std::optional<int> rate;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !queue.empty() || stopping; });
            if (abandoned) {
                abandonedJobs.swap(queue);
                break;
            }
            if (queue.empty()) {
                return;
            }
            job = std::move(queue.front());
            queue.pop_front();
            rate = std::exchange(newRate, std::nullopt);
        }
        if (rate) {
            // libx264 reconfigures itself when it sees changed rates on the next picture.
            applyRate(*codec, *rate);
        }
        Outcome outcome{Outcome::Kind::drop, {}};
        try {
            outcome = encodeOne(job);
        } catch (const std::bad_alloc&) {
            outcome = {Outcome::Kind::error, {}, CodecError::withStatus(AVERROR(ENOMEM))};
        }
        {
            // The slot is free before the owner hears of the picture, so a
            // credit it returns from a callback can be spent at once.
            const std::lock_guard lock(mutex);
            --pending;
        }
        finish(std::move(job.done), std::move(outcome));
    }
    for (Job& job : abandonedJobs) {
        std::move(job.done).abandon();
    }
}

Outcome H264Encoder::Impl::encodeOne(Job& job) {
    const auto failure = [](int status) {
        return Outcome{Outcome::Kind::error, {}, CodecError::withStatus(status)};
    };
    const bool borrowing = job.picture.hasEvenEdges() && job.picture.stride(0) <= maxLinesize &&
                           job.picture.stride(1) <= maxLinesize && job.picture.stride(2) <= maxLinesize;
    AVFrame& input = borrowing ? *borrowed : *frame;
    if (const int status = borrowing ? borrow(job.picture) : ownCopy(job.picture); status < 0) {
        return failure(status);
    }
    // A borrowed picture stays with its frame until libx264 has taken it in;
    // a copied one goes back to its pool before the slow part.
    job.picture = PixelBuffer();
    input.pts = job.pts;
    input.pict_type = job.keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(codec.get(), &input);
    // libx264 copies each picture into frames of its own before it returns
    // (no look-ahead, no frame threads), so the borrowed planes are free now.
    av_frame_unref(borrowed.get());
    if (sent < 0) {
        return failure(sent);
    }
    // Without look-ahead or frame threads each picture gives exactly one
    // packet, so one is asked for; a picture that gives none was dropped.
    const int status = avcodec_receive_packet(codec.get(), packet.get());
    if (status == AVERROR(EAGAIN)) {
        return {Outcome::Kind::drop, {}};
    }
    if (status < 0) {
        return failure(status);
    }
    Outcome outcome = package(*packet);
    av_packet_unref(packet.get());
    return outcome;
}

// The access unit goes straight into the frame's packed form, in a buffer
// of the pool: header, parameter sets, then each NAL unit behind its 4-byte
// length. The frame's parts are views of that buffer, so packing it again
// for a session costs nothing, and nothing of it is copied per frame beyond
// this one pass over the packet.
Outcome H264Encoder::Impl::package(const AVPacket& packet) {
    if (packet.data == nullptr || packet.size <= 0) {
        return {Outcome::Kind::error, {}, CodecError::invalidFrame()};
    }
    if (parameterSets.size() != 2 || parameterSets[0].empty() || parameterSets[1].empty()) {
        return {Outcome::Kind::error, {}, CodecError::withStatus(0)};
    }
    // Parameter sets travel beside the access unit, never inside it.
    const auto kept = [](ByteView nal) {
        const int type = h264::nalType(nal);
        return type != h264::sps && type != h264::pps && type != h264::accessUnitDelimiter;
    };
    const auto units = h264::splitAnnexB(ByteView(packet.data, static_cast<std::size_t>(packet.size)));
    std::size_t avccSize = 0;
    for (const ByteView nal : units) {
        avccSize += kept(nal) ? 4 + nal.size() : 0;
    }
    if (avccSize == 0) {
        return {Outcome::Kind::error, {}, CodecError::invalidFrame()};
    }
    const Bytes& sps = parameterSets[0];
    const Bytes& pps = parameterSets[1];
    const bool keyframe = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    const std::size_t spsAt = VideoBinary::headerSize;
    const std::size_t ppsAt = spsAt + sps.size();
    const std::size_t avccAt = ppsAt + pps.size();
    const std::size_t size = avccAt + avccSize;

    std::shared_ptr<Bytes> buffer = packedFrames.take(size);
    std::uint8_t* out = buffer->data();
    VideoBinary::writeHeader(out, width, height, keyframe, sps.size(), pps.size());
    std::memcpy(out + spsAt, sps.data(), sps.size());
    std::memcpy(out + ppsAt, pps.data(), pps.size());
    std::uint8_t* at = out + avccAt;
    for (const ByteView nal : units) {
        if (kept(nal)) {
            const auto length = static_cast<std::uint32_t>(nal.size());
            at[0] = static_cast<std::uint8_t>(length >> 24);
            at[1] = static_cast<std::uint8_t>(length >> 16);
            at[2] = static_cast<std::uint8_t>(length >> 8);
            at[3] = static_cast<std::uint8_t>(length);
            std::memcpy(at + 4, nal.data(), nal.size());
            at += 4 + nal.size();
        }
    }
    const SharedBytes packed(std::move(buffer), 0, size);
    Outcome outcome{Outcome::Kind::frame, {}};
    outcome.frame = VideoFrame{width,
                               height,
                               {packed.slice(spsAt, sps.size()), packed.slice(ppsAt, pps.size())},
                               packed.slice(avccAt, avccSize),
                               keyframe};
    return outcome;
}

// The encoder reads a 4:2:0 picture that reaches the even size where it lies:
// the frame refers to its planes and holds a copy of the buffer, so that the
// planes stay valid, and their owner (a pool, a ring of pictures) gets them
// back, exactly when libavcodec lets go of the frame.
int H264Encoder::Impl::borrow(const PixelBuffer& picture) {
    auto held = std::make_unique<PixelBuffer>(picture);
    const auto releasePicture = [](void* opaque, std::uint8_t*) {
        const std::unique_ptr<PixelBuffer> last(static_cast<PixelBuffer*>(opaque));
    };
    AVBufferRef* reference = av_buffer_create(picture.data(0), static_cast<int>(picture.stride(0)),
                                              releasePicture, held.get(), AV_BUFFER_FLAG_READONLY);
    if (reference == nullptr) {
        return AVERROR(ENOMEM);
    }
    held.release(); // the buffer reference owns it now
    borrowed->buf[0] = reference;
    borrowed->format = AV_PIX_FMT_YUV420P;
    borrowed->width = codec->width;
    borrowed->height = codec->height;
    borrowed->color_range = AVCOL_RANGE_MPEG;
    borrowed->colorspace = AVCOL_SPC_BT709;
    for (int p = 0; p < 3; ++p) {
        borrowed->data[p] = picture.data(p);
        borrowed->linesize[p] = static_cast<int>(picture.stride(p));
    }
    return 0;
}

// Pictures the encoder cannot read where they lie (BGRA, or 4:2:0 with an odd
// side and no room for the even size) go into its own frame.
int H264Encoder::Impl::ownCopy(const PixelBuffer& picture) {
    // libavcodec lets go of the picture once its packet is out, so this
    // normally reuses the one buffer; it copies only if a reference lingers.
    if (const int status = av_frame_make_writable(frame.get()); status < 0) {
        return status;
    }
    if (picture.format() == PixelFormat::yuv420) {
        copyPlanes(picture);
        return 0;
    }
    if (!converter.scale(evenSized(picture), frame->data, frame->linesize)) {
        return AVERROR(EINVAL);
    }
    return 0;
}

// A 4:2:0 picture without room for the even size is copied; for an odd side
// the luma's last column or row is repeated, and the chroma planes, rounded up,
// already cover the padded size.
void H264Encoder::Impl::copyPlanes(const PixelBuffer& picture) {
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    av_image_copy_plane(frame->data[0], frame->linesize[0], picture.data(0),
                        static_cast<int>(picture.stride(0)), width, height);
    for (int p = 1; p < 3; ++p) {
        av_image_copy_plane(frame->data[p], frame->linesize[p], picture.data(p),
                            static_cast<int>(picture.stride(p)), chromaWidth, chromaHeight);
    }
    std::uint8_t* luma = frame->data[0];
    const std::ptrdiff_t stride = frame->linesize[0];
    if (width != frame->width) {
        for (int y = 0; y < height; ++y) {
            luma[y * stride + width] = luma[y * stride + width - 1];
        }
    }
    if (height != frame->height) {
        std::memcpy(luma + height * stride, luma + (height - 1) * stride,
                    static_cast<std::size_t>(frame->width));
    }
}

// The colour conversion would smear the chroma of a lone last column or row,
// so an odd picture is first copied into an even one with that edge repeated.
const PixelBuffer& H264Encoder::Impl::evenSized(const PixelBuffer& picture) {
    if (!padded) {
        return picture;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * PixelBuffer::bytesPerPixel;
    for (int y = 0; y < padded.height(); ++y) {
        std::uint8_t* to = padded.row(y);
        std::memcpy(to, picture.row(std::min(y, height - 1)), rowBytes);
        if (padded.width() != width) {
            std::memcpy(to + rowBytes, to + rowBytes - PixelBuffer::bytesPerPixel,
                        PixelBuffer::bytesPerPixel);
        }
    }
    return padded;
}

H264Encoder::H264Encoder(int width, int height, int bitrate, bool highProfile)
    : width_(width), height_(height) {
    if (!validBitrate(bitrate) || !video::validSide(width) || !video::validSide(height)) {
        throw CodecError::invalidFrame();
    }
    impl_ = std::make_shared<Impl>(width, height, bitrate, highProfile);
    // The worker holds the encoder's state too, so that the state outlives an
    // owner that lets go of the encoder from inside a callback.
    impl_->worker = std::thread([impl = impl_] { impl->run(); });
}

H264Encoder::~H264Encoder() {
    stop();
    onFrame = nullptr;
    onDrop = nullptr;
    onError = nullptr;
}

void H264Encoder::encode(const PixelBuffer& picture, std::chrono::microseconds at, bool forceKeyframe) {
    if (!impl_) {
        return;
    }
    if (!impl_->callbacks) {
        impl_->callbacks = std::make_shared<const Callbacks>(Callbacks{onFrame, onDrop, onError});
    }
    Completion done(impl_->callbacks);
    // Each ending below is the last thing done here: the owner may destroy
    // the encoder from inside its callback.
    if (picture.width() != width_ || picture.height() != height_) {
        std::move(done).error(CodecError::invalidFrame());
        return;
    }
    // x264 paces its rate control by the time stamps, which must rise.
    std::int64_t pts = at.count();
    if (pts <= impl_->lastPts) {
        pts = impl_->lastPts + 1;
    }
    impl_->lastPts = pts;
    if (std::optional<Completion> refused =
            impl_->submit(Job{picture, pts, forceKeyframe, std::move(done)})) {
        std::move(*refused).drop();
    }
}

void H264Encoder::setBitrate(int bitrate) {
    if (impl_ && validBitrate(bitrate)) {
        impl_->requestBitrate(bitrate);
    }
}

void H264Encoder::stop() {
    if (const std::shared_ptr<Impl> impl = std::exchange(impl_, nullptr)) {
        impl->shutdown();
    }
}

} // namespace halvorine
