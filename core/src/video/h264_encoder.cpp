#include "halvorine/core/video/h264_encoder.hpp"

#include "halvorine/core/base/buffer_pool.hpp"
#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/picture_changes.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "video/bgra_to_yuv420.hpp"
#include "video/h264_nal.hpp"
#include "video/macroblock_maps.hpp"
#include "video/macroblock_refinement.hpp"
#include "video/video_limits.hpp"
#include "video/x264.hpp"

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
#include <sched.h>
#include <thread>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

// What each stream is encoded with. The presets are the fastest ones that keep
// CABAC and the requested profile; the thread count is ours, not x264's,
// because its automatic count makes small pictures slower, and the threads
// are slice threads, since frame threads would hold pictures back. Sub-pixel
// refinement stays at one pass of the sum of differences for main too: on
// desktop content the second pass veryfast adds costs about a sixth of
// balanced's CPU and gains no picture quality at the same rate.
struct EncoderSettings {
    const char* profile;
    const char* preset;
    int subpelRefine;
};
constexpr EncoderSettings highSettings{.profile = "high", .preset = "superfast", .subpelRefine = 1};
constexpr EncoderSettings mainSettings{.profile = "main", .preset = "veryfast", .subpelRefine = 1};

// Slice threads: two for balanced, and for sharp up to 720p's size; above
// it sharp gets one for each core this process may run on, up to four.
// Sharp's keyframes are a stream's slowest pictures, and the picture after
// one waits for it: at 1080p their encode took 20-21 ms on two threads and
// 11-13 ms on four, for about a tenth more CPU a picture and 0.1-0.3 dB
// less. A host held to two cores keeps two, since there the extra threads
// only took turns with the others.
int sliceThreads(int codedWidth, int codedHeight, bool highProfile) {
    constexpr int fewest = 2;
    constexpr int most = 4;
    if (!highProfile || codedWidth * codedHeight <= 1280 * 720) {
        return fewest;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof(cores), &cores) != 0) {
        return fewest;
    }
    return std::clamp(CPU_COUNT(&cores), fewest, most);
}

// The rate control runs in x264's constant-rate mode: the peak rate equals
// the average and the buffer holds half a second, so no one-second window
// carries more than one and a half times the average. Only in this mode does
// x264 follow a rate changed between pictures; in its average-rate mode it
// keeps aiming at the rate it was opened with.
void applyRate(x264_param_t& params, int bitrate) {
    params.rc.i_rc_method = X264_RC_ABR;
    params.rc.i_bitrate = bitrate / 1000;
    params.rc.i_vbv_max_bitrate = bitrate / 1000;
    params.rc.i_vbv_buffer_size = bitrate / 2 / 1000;
}

bool validBitrate(int bitrate) {
    return bitrate >= H264Encoder::minBitrate && bitrate <= H264Encoder::maxBitrate;
}

// 4:2:0 needs even sides, and H.264 crops only in steps of two, so an odd
// side is encoded one pixel larger, its last row or column repeated.
int codedSide(int side) {
    return side + (side & 1);
}

// libx264 keeps plane strides as int.
constexpr std::size_t maxStride = static_cast<std::size_t>(std::numeric_limits<int>::max());

// H.264 colour description codes (ITU-T H.273): BT.709 primaries, transfer
// and matrix.
constexpr int bt709 = 1;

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

// The encoder's settings for pictures of `width` x `height`.
x264_param_t parametersFor(int width, int height, int bitrate, bool highProfile) {
    x264_param_t params{};
    const EncoderSettings& settings = highProfile ? highSettings : mainSettings;
    // No frame delay, ever: zerolatency turns off look-ahead, B-frames and
    // frame threads, so every picture's access unit leaves with it.
    if (x264_param_default_preset(&params, settings.preset, "zerolatency") < 0) {
        throw CodecError::withStatus(-EINVAL);
    }
    params.i_log_level = X264_LOG_ERROR;
    params.i_csp = X264_CSP_I420;
    params.i_width = codedSide(width);
    params.i_height = codedSide(height);
    params.i_fps_num = H264Encoder::expectedFrameRate;
    params.i_fps_den = 1;
    params.i_timebase_num = 1;
    params.i_timebase_den = 1'000'000;
    params.i_keyint_max = H264Encoder::maxKeyframeInterval;
    // No keyframes of x264's own choosing: on a desktop a window switch or a
    // scrolled page looks like a scene cut, and each keyframe is a burst the
    // constant rate pays for with delay. The capture side forces one when a
    // phone needs it; otherwise one comes after every full interval.
    params.i_scenecut_threshold = 0;
    params.i_bframe = 0;
    params.i_threads = sliceThreads(params.i_width, params.i_height, highProfile);
    params.analyse.i_subpel_refine = settings.subpelRefine;
    params.b_sliced_threads = 1;
    params.vui.b_fullrange = 0;
    params.vui.i_colorprim = bt709;
    params.vui.i_transfer = bt709;
    params.vui.i_colmatrix = bt709;
    // Parameter sets once, beside the stream; NAL units behind 4-byte
    // lengths, which is how a frame carries them.
    params.b_repeat_headers = 0;
    params.b_annexb = 0;
    // Pictures say which macroblocks are as they were in the one before
    // (PictureChanges); x264 skips those without analysing them.
    params.analyse.b_mb_info = 1;
    applyRate(params, bitrate);
    if (x264_param_apply_profile(&params, settings.profile) < 0) {
        throw CodecError::withStatus(-EINVAL);
    }
    return params;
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
    Outcome package(const x264_nal_t* nals, int count, bool keyframe);
    const PixelBuffer& readable(const PixelBuffer& picture);
    std::uint8_t* unchangedMap(const Job& job);

    int width;
    int height;
    x264_param_t params{};
    // Declared before the encoder, so they outlive it: libx264 may still
    // hold a map when it is closed.
    video::MacroblockMaps maps;
    video::MacroblockRefinement refinement;
    x264::Encoder encoder;
    // Our own picture, for those libx264 cannot read where they lie: BGRA,
    // and 4:2:0 without the room for an odd side's extra column and row.
    PixelBuffer own;
    std::vector<Bytes> parameterSets;
    // The changes of the picture libx264 took last; none when it did not
    // say, or its encoding failed.
    std::shared_ptr<const PictureChanges> previous;
    // Pictures coded since the last keyframe, that one included; unknown
    // after a failed picture, until the next keyframe.
    std::optional<int> sinceKeyframe = maxKeyframeInterval;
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
    : width(width), height(height), params(parametersFor(width, height, bitrate, highProfile)),
      maps(codedSide(width), codedSide(height)),
      refinement(codedSide(width), codedSide(height), params.rc.f_aq_strength) {
    encoder.reset(x264_encoder_open(&params));
    if (!encoder) {
        throw CodecError::withStatus(-EINVAL);
    }

    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(encoder.get(), &nals, &count) < 0) {
        throw CodecError::withStatus(-EINVAL);
    }
    Bytes sps;
    Bytes pps;
    for (int i = 0; i < count; ++i) {
        // Each unit behind its 4-byte length.
        const x264_nal_t& nal = nals[i];
        const ByteView unit(nal.p_payload + 4, static_cast<std::size_t>(nal.i_payload - 4));
        if (nal.i_type == h264::sps && sps.empty()) {
            sps.assign(unit.begin(), unit.end());
        } else if (nal.i_type == h264::pps && pps.empty()) {
            pps.assign(unit.begin(), unit.end());
        }
    }
    parameterSets = {std::move(sps), std::move(pps)};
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
            // Between pictures, as x264 allows for the rate control.
            applyRate(params, *rate);
            x264_encoder_reconfig(encoder.get(), &params);
        }
        Outcome outcome{Outcome::Kind::drop, {}};
        try {
            outcome = encodeOne(job);
        } catch (const std::bad_alloc&) {
            outcome = {Outcome::Kind::error, {}, CodecError::withStatus(-ENOMEM)};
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

// The macroblocks of the picture that are as they were in the picture x264
// took last, marked for x264 to skip; none when the picture does not say what
// changed since then.
std::uint8_t* H264Encoder::Impl::unchangedMap(const Job& job) {
    const std::shared_ptr<const PictureChanges>& changes = job.picture.changes();
    if (!changes || !previous || changes->width() != width || changes->height() != height) {
        return nullptr;
    }
    const std::vector<PixelRect>* changed = changes->since(*previous);
    return changed ? maps.take(*changed, X264_MBINFO_CONSTANT) : nullptr;
}

Outcome H264Encoder::Impl::encodeOne(Job& job) {
    const PixelBuffer& picture = readable(job.picture);
    x264_picture_t input;
    x264_picture_init(&input);
    input.img.i_csp = X264_CSP_I420;
    input.img.i_plane = 3;
    for (int p = 0; p < 3; ++p) {
        input.img.plane[p] = picture.data(p);
        input.img.i_stride[p] = static_cast<int>(picture.stride(p));
    }
    input.i_pts = job.pts;
    // libx264 starts a keyframe after every full interval on its own; it is
    // asked for here at that same picture, so that the offsets below, which
    // would coarsen a keyframe, are known to go with a picture that is none.
    const bool keyframe = job.keyframe || (sinceKeyframe && *sinceKeyframe >= maxKeyframeInterval);
    input.i_type = keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
    input.prop.mb_info = keyframe ? nullptr : unchangedMap(job);
    input.prop.mb_info_free = input.prop.mb_info ? &video::MacroblockMaps::release : nullptr;
    input.prop.quant_offsets = refinement.offsets(sinceKeyframe ? input.prop.mb_info : nullptr, picture);
    previous = job.picture.changes();

    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t output;
    const int size = x264_encoder_encode(encoder.get(), &nals, &count, &input, &output);
    // libx264 has copied the picture into a frame of its own: the owner
    // (a pool, a ring of pictures) can have it back before the slow part
    // is reported.
    job.picture = PixelBuffer();
    if (size < 0) {
        previous = nullptr;
        sinceKeyframe = std::nullopt;
        return {Outcome::Kind::error, {}, CodecError::withStatus(-EINVAL)};
    }
    // Without look-ahead or frame threads each picture gives its access unit
    // at once; a picture that gives none was dropped.
    if (size == 0 || count == 0) {
        sinceKeyframe = std::nullopt;
        return {Outcome::Kind::drop, {}};
    }
    if (output.b_keyframe) {
        sinceKeyframe = 1;
    } else if (sinceKeyframe) {
        ++*sinceKeyframe;
    }
    // libx264 reports the frame's quantiser back in the output picture.
    refinement.coded(output.i_qpplus1 - 1, output.b_keyframe != 0);
    return package(nals, count, output.b_keyframe != 0);
}

// The access unit goes straight into the frame's packed form, in a buffer
// of the pool: header, parameter sets, then each NAL unit behind its 4-byte
// length, as libx264 wrote it. The frame's parts are views of that buffer, so
// packing it again for a session costs nothing, and nothing of it is copied
// per frame beyond this one pass.
Outcome H264Encoder::Impl::package(const x264_nal_t* nals, int count, bool keyframe) {
    if (parameterSets.size() != 2 || parameterSets[0].empty() || parameterSets[1].empty()) {
        return {Outcome::Kind::error, {}, CodecError::withStatus(0)};
    }
    // Parameter sets travel beside the access unit, never inside it.
    const auto kept = [](const x264_nal_t& nal) {
        return nal.i_type != h264::sps && nal.i_type != h264::pps &&
               nal.i_type != h264::accessUnitDelimiter && nal.i_payload > 4;
    };
    std::size_t avccSize = 0;
    for (int i = 0; i < count; ++i) {
        avccSize += kept(nals[i]) ? static_cast<std::size_t>(nals[i].i_payload) : 0;
    }
    if (avccSize == 0) {
        return {Outcome::Kind::error, {}, CodecError::invalidFrame()};
    }
    const Bytes& sps = parameterSets[0];
    const Bytes& pps = parameterSets[1];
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
    for (int i = 0; i < count; ++i) {
        if (kept(nals[i])) {
            std::memcpy(at, nals[i].p_payload, static_cast<std::size_t>(nals[i].i_payload));
            at += nals[i].i_payload;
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

// libx264 reads a 4:2:0 picture that reaches the even size where it lies,
// and copies it into a frame of its own before `x264_encoder_encode`
// returns. Any other picture goes into our own 4:2:0 picture first: BGRA
// converted whole, 4:2:0 planes copied, an odd side's last column or row
// repeated.
const PixelBuffer& H264Encoder::Impl::readable(const PixelBuffer& picture) {
    if (picture.hasEvenEdges() && picture.stride(0) <= maxStride && picture.stride(1) <= maxStride &&
        picture.stride(2) <= maxStride) {
        return picture;
    }
    if (!own) {
        own = PixelBuffer::allocate(width, height, PixelFormat::yuv420);
    }
    if (picture.format() == PixelFormat::bgra) {
        video::convertBgraToYuv420(picture, own, {0, 0, width, height});
    } else {
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        for (int p = 0; p < 3; ++p) {
            const int columns = p == 0 ? width : chromaWidth;
            const int rows = p == 0 ? height : chromaHeight;
            for (int y = 0; y < rows; ++y) {
                std::memcpy(own.row(y, p), picture.row(y, p), static_cast<std::size_t>(columns));
            }
        }
    }
    own.repeatEdges();
    return own;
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
    // libx264 takes only rising time stamps (its rate control counts frames
    // at the fixed frame rate, so a nudged stamp changes nothing else).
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
