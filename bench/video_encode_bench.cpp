// What the host's encoding path costs per captured frame and what picture
// it gives for the bits: a captured frame's damage converted into sharp's
// 4:2:0 picture (DamagedPictureConverter), balanced scaled from that picture
// (VideoPixelScaler), both encoded by H264Encoder, which skips the
// macroblocks the pictures say did not change. Beside it the same pictures
// through libavcodec's libx264 wrapper with the settings the host used
// before it called libx264 itself, so the figures show what that change
// did: CPU per frame, and PSNR of the decoded pictures against the encoders'
// input at the rate each stream came out at.
//
// The content: a desktop with a window of 6 % of the screen moving over it,
// and the whole screen scrolling, at 1920x1080 and 3840x2160; each frame
// written into the capture buffer where it changed, as the grab does, and
// that damage reported. One frame at a time, both qualities, pinned to two
// cores; the two encodings take turns over five rounds and the figures are
// medians. PSNR is the mean over the frames of each frame's PSNR over its
// three planes, as x264 reports it.
//
// Then what a keyframe costs on a mostly-still desktop, by the pictures
// around it; the time from `encode` to the frame's callback with frames
// handed over every 1/30 s for each quality, on the same two cores; scaling
// alone; and whether x264's own keyframes at scene cuts pay.
#include "bench_support.hpp"
#include "desktop_content.hpp"
#include "halvorine/core/phone/frame_decoder.hpp"
#include "halvorine/core/video/damaged_picture_converter.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "halvorine/core/video/video_quality.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int roundsPerCase = 5;
constexpr int framesPerRound = 120;
// Frames before the figures start: the first keyframe, the pools' first fill.
constexpr int warmUp = 10;

enum class ContentKind { window, scroll };

// A capture buffer that changes like a screen: the window moving a few
// pixels a frame over a still page, or the page scrolling eight rows a frame.
class Screen {
  public:
    Screen(int width, int height, ContentKind kind, double windowArea = 0.06)
        : width_(width), height_(height), kind_(kind), capture_(PixelBuffer::allocate(width, height)),
          background_(bench::page(width, kind == ContentKind::scroll ? 2 * height : height, 0)) {
        const double side = std::sqrt(windowArea);
        window_ = bench::page(static_cast<int>(width * side), static_cast<int>(height * side), 77);
        copyRows(background_, 0, {0, 0, width, height}, 0, 0);
    }

    const PixelBuffer& capture() const { return capture_; }

    // Frame `n`: what changed since frame n - 1.
    std::vector<PixelRect> advance(int n) {
        if (kind_ == ContentKind::scroll) {
            copyRows(background_, (8 * n) % height_, {0, 0, width_, height_}, 0, 0);
            return {{0, 0, width_, height_}};
        }
        const double t = n / 30.0;
        const PixelRect now{static_cast<int>((width_ - window_.width()) * (0.5 - 0.5 * std::cos(t * 0.7))),
                            static_cast<int>((height_ - window_.height()) * (0.5 - 0.5 * std::cos(t * 0.5))),
                            window_.width(), window_.height()};
        std::vector<PixelRect> changed{now};
        if (last_) {
            copyRows(background_, 0, *last_, last_->x, last_->y);
            changed.push_back(*last_);
        }
        copyRows(window_, 0, now, 0, 0);
        last_ = now;
        return changed;
    }

  private:
    // Copies `to`'s area from `from`, starting at (x, y + rowOffset) there.
    void copyRows(const PixelBuffer& from, int rowOffset, const PixelRect& to, int x, int y) {
        for (int row = 0; row < to.height; ++row) {
            std::memcpy(capture_.row(to.y + row) + 4 * static_cast<std::size_t>(to.x),
                        from.row((y + row + rowOffset) % from.height()) + 4 * static_cast<std::size_t>(x),
                        4 * static_cast<std::size_t>(to.width));
        }
    }

    int width_;
    int height_;
    ContentKind kind_;
    PixelBuffer capture_;
    PixelBuffer background_;
    PixelBuffer window_;
    std::optional<PixelRect> last_;
};

// PSNR of one 4:2:0 picture against another of the same size, over all
// three planes, in dB (100 when equal, as x264 caps it).
double psnr(const PixelBuffer& decoded, const PixelBuffer& reference) {
    double squared = 0;
    std::size_t samples = 0;
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? reference.width() : (reference.width() + 1) / 2;
        const int h = p == 0 ? reference.height() : (reference.height() + 1) / 2;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* a = decoded.row(y, p);
            const std::uint8_t* b = reference.row(y, p);
            for (int x = 0; x < w; ++x) {
                const int d = a[x] - b[x];
                squared += d * d;
            }
        }
        samples += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    }
    const double mse = squared / static_cast<double>(samples);
    return mse <= 1e-10 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

// What the host encoded with before it called libx264 itself: libavcodec's
// wrapper, the same settings. Annex B access units out, parameter sets in
// band.
class WrapperEncoder {
  public:
    WrapperEncoder(int width, int height, int bitrate, bool high) {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        codec_ = x264 ? avcodec_alloc_context3(x264) : nullptr;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!codec_ || !frame_ || !packet_) {
            return;
        }
        codec_->width = width;
        codec_->height = height;
        codec_->pix_fmt = AV_PIX_FMT_YUV420P;
        codec_->time_base = AVRational{1, 1'000'000};
        codec_->framerate = AVRational{30, 1};
        codec_->gop_size = 60;
        codec_->max_b_frames = 0;
        codec_->thread_count = 2;
        codec_->thread_type = FF_THREAD_SLICE;
        codec_->color_range = AVCOL_RANGE_MPEG;
        codec_->colorspace = AVCOL_SPC_BT709;
        codec_->color_primaries = AVCOL_PRI_BT709;
        codec_->color_trc = AVCOL_TRC_BT709;
        codec_->bit_rate = bitrate;
        codec_->rc_max_rate = bitrate;
        codec_->rc_buffer_size = bitrate / 2;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", high ? "superfast" : "veryfast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "profile", high ? "high" : "main", 0);
        av_dict_set(&options, "forced-idr", "1", 0);
        av_dict_set(&options, "sc_threshold", "0", 0);
        open_ = avcodec_open2(codec_, x264, &options) == 0;
        av_dict_free(&options);
    }
    ~WrapperEncoder() {
        avcodec_free_context(&codec_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }
    WrapperEncoder(const WrapperEncoder&) = delete;
    WrapperEncoder& operator=(const WrapperEncoder&) = delete;

    bool open() const { return open_; }

    // The access unit of one picture (even sides), empty on failure.
    std::vector<std::uint8_t> encode(const PixelBuffer& picture, std::int64_t pts) {
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = codec_->width;
        frame_->height = codec_->height;
        for (int p = 0; p < 3; ++p) {
            frame_->data[p] = picture.data(p);
            frame_->linesize[p] = static_cast<int>(picture.stride(p));
        }
        frame_->pts = pts;
        // Read where it lies, as the host did: a reference that frees nothing.
        frame_->buf[0] = av_buffer_create(
            picture.data(0), static_cast<int>(picture.stride(0)), [](void*, std::uint8_t*) {}, nullptr,
            AV_BUFFER_FLAG_READONLY);
        std::vector<std::uint8_t> out;
        const int sent = avcodec_send_frame(codec_, frame_);
        av_frame_unref(frame_);
        if (sent == 0 && avcodec_receive_packet(codec_, packet_) == 0) {
            out.assign(packet_->data, packet_->data + packet_->size);
            av_packet_unref(packet_);
        }
        return out;
    }

  private:
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool open_ = false;
};

// libavcodec's H.264 decoder for the wrapper's Annex B access units.
class AnnexBDecoder {
  public:
    AnnexBDecoder() {
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        codec_ = avcodec_alloc_context3(h264);
        codec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(codec_, h264, nullptr);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~AnnexBDecoder() {
        avcodec_free_context(&codec_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
    }
    AnnexBDecoder(const AnnexBDecoder&) = delete;
    AnnexBDecoder& operator=(const AnnexBDecoder&) = delete;

    std::optional<PixelBuffer> decode(std::vector<std::uint8_t>& unit) {
        packet_->data = unit.data();
        packet_->size = static_cast<int>(unit.size());
        if (avcodec_send_packet(codec_, packet_) != 0 || avcodec_receive_frame(codec_, frame_) != 0) {
            return std::nullopt;
        }
        AVFrame* held = av_frame_clone(frame_);
        av_frame_unref(frame_);
        return PixelBuffer::wrapPlanes({held->data[0], held->data[1], held->data[2]},
                                       {static_cast<std::size_t>(held->linesize[0]),
                                        static_cast<std::size_t>(held->linesize[1]),
                                        static_cast<std::size_t>(held->linesize[2])},
                                       held->width, held->height, [held]() mutable { av_frame_free(&held); });
    }

  private:
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

enum class Encoding { host, wrapper };

struct StreamFigures {
    double psnr = 0;
    double kbitPerSecond = 0;
};

struct RoundFigures {
    double cpuMsPerFrame = 0;
    StreamFigures sharp, balanced;
};

// One stream's encoder, either kind, one picture at a time; decodes what it
// made and adds up its PSNR when asked to.
class Stream {
  public:
    Stream(Encoding encoding, int width, int height, int bitrate, bool high) : encoding_(encoding) {
        if (encoding == Encoding::host) {
            host_ = std::make_unique<H264Encoder>(width, height, bitrate, high);
            host_->onFrame = [this](VideoFrame frame) { finish(std::move(frame)); };
            host_->onDrop = [this] { finish(std::nullopt); };
            host_->onError = [this](const CodecError&) { finish(std::nullopt); };
        } else {
            wrapper_ = std::make_unique<WrapperEncoder>(width, height, bitrate, high);
        }
    }

    void encode(const PixelBuffer& picture, int n) {
        const std::int64_t pts = n * 33'333;
        if (host_) {
            {
                const std::lock_guard lock(mutex_);
                done_ = false;
            }
            host_->encode(picture, std::chrono::microseconds(pts), false);
        } else {
            unit_ = wrapper_->encode(picture, pts);
        }
    }
    void wait() {
        if (host_) {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [this] { return done_; });
        }
    }
    // After `wait`: the size of the last frame, and its PSNR against
    // `picture`.
    void account(const PixelBuffer& picture, bool counted) {
        std::size_t bytes = 0;
        std::optional<PixelBuffer> decoded;
        if (host_) {
            if (frame_) {
                bytes = frame_->avcc.size();
                decoded = hostDecoder_.decode(*frame_);
            }
        } else {
            bytes = unit_.size();
            decoded = wrapperDecoder_.decode(unit_);
        }
        if (!counted) {
            return;
        }
        bytes_ += bytes;
        ++frames_;
        if (decoded) {
            psnrSum_ += psnr(*decoded, picture);
            ++judged_;
        }
    }
    StreamFigures figures() const {
        return {judged_ > 0 ? psnrSum_ / judged_ : 0, frames_ > 0 ? bytes_ * 8.0 * 30 / frames_ / 1000 : 0};
    }
    void stop() {
        if (host_) {
            host_->stop();
        }
    }

  private:
    void finish(std::optional<VideoFrame> frame) {
        const std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
        done_ = true;
        finished_.notify_all();
    }

    Encoding encoding_;
    std::unique_ptr<H264Encoder> host_;
    std::unique_ptr<WrapperEncoder> wrapper_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = true;
    std::optional<VideoFrame> frame_;
    std::vector<std::uint8_t> unit_;
    FrameDecoder hostDecoder_;
    AnnexBDecoder wrapperDecoder_;
    double psnrSum_ = 0;
    int judged_ = 0;
    std::size_t bytes_ = 0;
    int frames_ = 0;
};

// One round: every frame's damage converted, balanced scaled from sharp,
// both encoded; CPU of the whole process around that work only (decoding
// for the PSNR comes after it, while the encoders idle).
RoundFigures round(int width, int height, ContentKind kind, Encoding encoding) {
    const VideoDimensions small = dimensions(VideoQuality::balanced, width, height);
    Screen screen(width, height, kind);
    DamagedPictureConverter converter(width, height);
    VideoPixelScaler scaler(small.width, small.height);
    Stream sharp(encoding, width, height, bitrate(VideoQuality::sharp, width, height), true);
    Stream balanced(encoding, small.width, small.height, bitrate(VideoQuality::balanced, 0, 0), false);
    double cpu = 0;
    for (int n = 0; n < warmUp + framesPerRound; ++n) {
        for (const PixelRect& rect : screen.advance(n)) {
            converter.addDamage(rect);
        }
        const double start = bench::processCpuSeconds();
        {
            const PixelBuffer picture = converter.convert(screen.capture());
            const PixelBuffer scaled = scaler.resize(picture);
            sharp.encode(picture, n);
            balanced.encode(scaled, n);
            sharp.wait();
            balanced.wait();
            if (n >= warmUp) {
                cpu += bench::processCpuSeconds() - start;
            }
            sharp.account(picture, n >= warmUp);
            balanced.account(scaled, n >= warmUp);
        }
    }
    sharp.stop();
    balanced.stop();
    return {cpu * 1000 / framesPerRound, sharp.figures(), balanced.figures()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The host's path and the wrapper in turn, round after round, pinned to two
// cores. PSNR and rate are medians over the rounds too: x264's slice threads
// share the rate control, so the same pictures come out a little
// differently from run to run (0.5 dB apart for balanced at 3840x2160).
void BM_HostPath(benchmark::State& state, ContentKind kind) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    bench::pin({0}, bench::allowedCores(2));
    std::vector<RoundFigures> host, wrapper;
    for (auto _ : state) {
        for (int r = 0; r < roundsPerCase; ++r) {
            host.push_back(round(width, height, kind, Encoding::host));
            wrapper.push_back(round(width, height, kind, Encoding::wrapper));
        }
    }
    const auto medianOf = [](const std::vector<RoundFigures>& rounds, auto figure) {
        std::vector<double> values;
        for (const RoundFigures& r : rounds) {
            values.push_back(figure(r));
        }
        return median(values);
    };
    const auto cpu = [](const RoundFigures& r) { return r.cpuMsPerFrame; };
    state.counters["cpu_ms_per_frame"] = medianOf(host, cpu);
    state.counters["wrapper_cpu_ms_per_frame"] = medianOf(wrapper, cpu);
    state.counters["cpu_to_wrapper"] = medianOf(host, cpu) / medianOf(wrapper, cpu);
    const auto streams = [&](const char* prefix, const std::vector<RoundFigures>& rounds) {
        const std::string name(prefix);
        state.counters[name + "sharp_psnr_db"] =
            medianOf(rounds, [](const RoundFigures& r) { return r.sharp.psnr; });
        state.counters[name + "sharp_kbps"] =
            medianOf(rounds, [](const RoundFigures& r) { return r.sharp.kbitPerSecond; });
        state.counters[name + "balanced_psnr_db"] =
            medianOf(rounds, [](const RoundFigures& r) { return r.balanced.psnr; });
        state.counters[name + "balanced_kbps"] =
            medianOf(rounds, [](const RoundFigures& r) { return r.balanced.kbitPerSecond; });
    };
    streams("", host);
    streams("wrapper_", wrapper);
}
BENCHMARK_CAPTURE(BM_HostPath, window, ContentKind::window)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HostPath, scroll, ContentKind::scroll)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a keyframe costs on a mostly-still desktop: a window of 1 % of the
// screen moving over the page at 1920x1080, one quality alone, pinned to two
// cores, five keyframe intervals after a first one that is not counted. The
// CPU of each picture from `encode` to its callback, by its place in the
// interval: the keyframe, the fifteen pictures after it (where the still
// parts are coded finer again), the rest; what the keyframe adds to an
// interval over pictures like the rest; and PSNR and rate beside it.
void BM_KeyframeInterval(benchmark::State& state) {
    constexpr int width = 1920, height = 1080;
    constexpr int interval = H264Encoder::maxKeyframeInterval;
    constexpr int intervals = 6;
    constexpr int after = 15;
    const bool sharp = state.range(0) != 0;
    const VideoQuality quality = sharp ? VideoQuality::sharp : VideoQuality::balanced;
    bench::pin({0}, bench::allowedCores(2));
    std::vector<double> keyframe, following, rest;
    for (auto _ : state) {
        Screen screen(width, height, ContentKind::window, 0.01);
        DamagedPictureConverter converter(width, height);
        Stream stream(Encoding::host, width, height, bitrate(quality, width, height), sharp);
        for (int n = 0; n < intervals * interval; ++n) {
            for (const PixelRect& rect : screen.advance(n)) {
                converter.addDamage(rect);
            }
            const PixelBuffer picture = converter.convert(screen.capture());
            const double start = bench::processCpuSeconds();
            stream.encode(picture, n);
            stream.wait();
            const double cpu = (bench::processCpuSeconds() - start) * 1000;
            const bool counted = n >= interval;
            stream.account(picture, counted);
            if (!counted) {
                continue;
            }
            const int place = n % interval;
            (place == 0 ? keyframe : place <= after ? following : rest).push_back(cpu);
        }
        stream.stop();
        state.counters["psnr_db"] = stream.figures().psnr;
        state.counters["kbit_per_s"] = stream.figures().kbitPerSecond;
    }
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (const double v : values) {
            sum += v;
        }
        return values.empty() ? 0 : sum / static_cast<double>(values.size());
    };
    state.counters["keyframe_cpu_ms"] = mean(keyframe);
    state.counters["after_cpu_ms_per_frame"] = mean(following);
    state.counters["rest_cpu_ms_per_frame"] = mean(rest);
    state.counters["keyframe_adds_ms_per_interval"] =
        mean(keyframe) + after * mean(following) - (after + 1) * mean(rest);
    state.counters["cpu_ms_per_frame"] =
        (mean(keyframe) + after * mean(following) + (interval - after - 1) * mean(rest)) / interval;
}
BENCHMARK(BM_KeyframeInterval)
    ->ArgName("sharp")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Frames handed over every 1/30 s, as capture does, through the host's
// path: milliseconds from `encode` to the callback, for sharp at the screen's
// size and for balanced scaled from it, on the moving window and on the
// scrolling page, pinned to two cores as above.
void BM_EncodeLatency(benchmark::State& state, ContentKind kind) {
    bench::pin({0}, bench::allowedCores(2));
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const VideoQuality quality = state.range(2) != 0 ? VideoQuality::sharp : VideoQuality::balanced;
    const VideoDimensions size =
        quality == VideoQuality::sharp ? VideoDimensions{width, height} : dimensions(quality, width, height);
    Screen screen(width, height, kind);
    DamagedPictureConverter converter(width, height);
    VideoPixelScaler scaler(size.width, size.height);
    std::mutex mutex;
    std::condition_variable done;
    std::vector<Clock::time_point> submitted;
    std::vector<double> latencies;
    for (auto _ : state) {
        H264Encoder encoder(size.width, size.height, bitrate(quality, width, height),
                            quality == VideoQuality::sharp);
        const auto finish = [&] {
            const auto now = Clock::now();
            const std::lock_guard lock(mutex);
            latencies.push_back(
                std::chrono::duration<double, std::milli>(now - submitted[latencies.size()]).count());
            done.notify_all();
        };
        encoder.onFrame = [&](VideoFrame) { finish(); };
        encoder.onDrop = finish;
        encoder.onError = [&](const CodecError&) { finish(); };
        const auto start = Clock::now();
        constexpr int count = 150;
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 33'333));
            for (const PixelRect& rect : screen.advance(i)) {
                converter.addDamage(rect);
            }
            const PixelBuffer picture = scaler.resize(converter.convert(screen.capture()));
            {
                const std::lock_guard lock(mutex);
                submitted.push_back(Clock::now());
            }
            encoder.encode(picture, std::chrono::microseconds(i * 33'333), false);
        }
        encoder.stop();
    }
    state.counters["p50_ms"] = percentile(latencies, 0.5);
    state.counters["p90_ms"] = percentile(latencies, 0.9);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
}
// Both qualities at both sizes, one pass each, on either content.
void encodeLatencyCases(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"w", "h", "sharp"})
        ->Args({1920, 1080, 0})
        ->Args({1920, 1080, 1})
        ->Args({3840, 2160, 0})
        ->Args({3840, 2160, 1})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
BENCHMARK_CAPTURE(BM_EncodeLatency, window, ContentKind::window)->Apply(encodeLatencyCases);
BENCHMARK_CAPTURE(BM_EncodeLatency, scroll, ContentKind::scroll)->Apply(encodeLatencyCases);
// Scaling alone, from BGRA or from 4:2:0 (the sharp stream's picture), to
// 4:2:0 in the scaler's pool. A picture already at the target size passes
// untouched, so every case here changes the size; the conversion at the
// capture's own size is measured in bench_video_convert.
void BM_Scale(benchmark::State& state) {
    const int sourceWidth = static_cast<int>(state.range(0)), sourceHeight = static_cast<int>(state.range(1));
    const int width = static_cast<int>(state.range(2)), height = static_cast<int>(state.range(3));
    const PixelFormat format = state.range(4) != 0 ? PixelFormat::yuv420 : PixelFormat::bgra;
    const PixelBuffer source = PixelBuffer::allocate(sourceWidth, sourceHeight, format);
    for (int p = 0; p < source.planeCount(); ++p) {
        const int rows = p == 0 ? sourceHeight : (sourceHeight + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            std::fill_n(source.row(y, p), source.stride(p), static_cast<std::uint8_t>(y));
        }
    }
    VideoPixelScaler scaler(width, height);
    for (auto _ : state) {
        const PixelBuffer scaled = scaler.resize(source);
        if (scaled.isSameBuffer(source)) {
            state.SkipWithError("the scaler passed the picture through");
            break;
        }
        benchmark::DoNotOptimize(scaled.data());
    }
}
BENCHMARK(BM_Scale)
    ->ArgNames({"from_w", "from_h", "to_w", "to_h", "from_420"})
    ->Args({3024, 1964, 1662, 1080, 0})
    ->Args({3840, 2160, 1920, 1080, 0})
    ->Args({3024, 1964, 1662, 1080, 1})
    ->Args({3840, 2160, 1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

// Whether x264's own keyframes at scene cuts pay, on six hard cuts between
// unrelated pictures at the balanced size, with the command line and our
// settings: the rate and quality of the stream with the scene-cut threshold
// at x264's default and at 0 (what the encoder now uses), from libx264's own
// report.
void BM_SceneCutKeyframes(benchmark::State& state) {
    const bool sceneCuts = state.range(0) != 0;
    const std::string cut = ",trim=duration=1,setpts=PTS-STARTPTS";
    const std::string size = "s=1662x1080";
    const std::string graph = "testsrc2=" + size + ":r=30:d=1[a];mandelbrot=" + size + ":r=30" + cut +
                              "[b];smptehdbars=" + size + ":r=30:d=1[c];cellauto=" + size + ":r=30" + cut +
                              "[d];testsrc2=" + size + ":r=30:d=1,hflip[e];life=" + size +
                              ":r=30:mold=10:ratio=0.1" + cut +
                              "[f];[a][b][c][d][e][f]concat=n=6:v=1,format=yuv420p";
    const std::string rate = std::to_string(bitrate(VideoQuality::balanced, 0, 0));
    const std::string command =
        "ffmpeg -nostdin -hide_banner -nostats -v info -f lavfi -i '" + graph +
        "' -c:v libx264 -preset veryfast -tune zerolatency -profile:v main -b:v " + rate + " -maxrate " +
        rate + " -bufsize " + std::to_string(bitrate(VideoQuality::balanced, 0, 0) / 2) +
        " -g 60 -bf 0 -forced-idr 1 -threads 2 -thread_type slice -flags +psnr -sc_threshold " +
        (sceneCuts ? "40" : "0") + " -f null - 2>&1";
    std::string out;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("no command line");
            return;
        }
        out.clear();
        std::array<char, 512> chunk;
        while (const std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) {
            out.append(chunk.data(), n);
        }
        pclose(pipe);
    }
    const auto number = [&](const std::string& after) {
        const std::size_t at = out.rfind(after);
        return at == std::string::npos ? 0.0 : std::stod(out.substr(at + after.size()));
    };
    state.counters["keyframes"] = number("frame I:");
    state.counters["kbit_per_s"] = number("kb/s:");
    state.counters["psnr_db"] = number("Avg:");
}
BENCHMARK(BM_SceneCutKeyframes)
    ->ArgName("scene_cuts")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
