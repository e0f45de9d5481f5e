#include "video_test_support.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include "halvorine/core/video/h264_sample.hpp"

namespace halvorine {

void PrintTo(const CodecError& error, std::ostream* out) {
    if (error.kind() == CodecError::Kind::invalidFrame) {
        *out << "invalidFrame";
    } else {
        *out << "status(" << error.status() << ")";
    }
}

} // namespace halvorine

namespace halvorine::test {
namespace {

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

void put(const PixelBuffer& buffer, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = buffer.row(y) + static_cast<std::size_t>(x) * 4;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 255;
}

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb palette[] = {{230, 30, 30},   {30, 200, 60}, {40, 60, 220},
                           {250, 250, 250}, {20, 20, 20},  {255, 160, 0}};

std::uint8_t clampByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
}

} // namespace

void fill(const PixelBuffer& buffer, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            put(buffer, x, y, r, g, b);
        }
    }
}

void paint(const PixelBuffer& buffer, Pattern pattern, int index) {
    const int w = buffer.width();
    const int h = buffer.height();
    switch (pattern) {
    case Pattern::solidColours: {
        const Rgb c = palette[(index / 10) % std::size(palette)];
        fill(buffer, c.r, c.g, c.b);
        return;
    }
    case Pattern::movingBoxes: {
        fill(buffer, 40, 44, 60);
        const int side = std::max(2, std::min(w, h) / 4);
        for (int box = 0; box < 3; ++box) {
            const Rgb c = palette[box];
            const int left = (index * (4 + 2 * box) + box * w / 3) % std::max(1, w - side + 1);
            const int top = (box * h / 4 + index * (1 + box)) % std::max(1, h - side + 1);
            for (int y = top; y < std::min(h, top + side); ++y) {
                for (int x = left; x < std::min(w, left + side); ++x) {
                    put(buffer, x, y, c.r, c.g, c.b);
                }
            }
        }
        return;
    }
    case Pattern::stripes:
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int column = ((x + 2 * index) / 8) % 2;
                const int band = (y / 16) % 3;
                const Rgb c = column ? palette[band] : palette[3 + band];
                put(buffer, x, y, c.r, c.g, c.b);
            }
        }
        return;
    case Pattern::detailedScroll:
        // Fine coloured detail that moves up three rows a picture, like a
        // scrolled page of small print: costly in every frame.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v =
                    hash(static_cast<std::uint32_t>(x / 2), static_cast<std::uint32_t>((y + 3 * index) / 2));
                put(buffer, x, y, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                    static_cast<std::uint8_t>(v >> 16));
            }
        }
        return;
    }
}

Yuv referenceYuv(const PixelBuffer& buffer) {
    constexpr double kr = 0.2126;
    constexpr double kb = 0.0722;
    Yuv out;
    out.width = buffer.width();
    out.height = buffer.height();
    out.y.resize(static_cast<std::size_t>(out.width) * out.height);
    out.u.resize(static_cast<std::size_t>(out.chromaWidth()) * out.chromaHeight());
    out.v.resize(out.u.size());
    const auto rgb = [&](int x, int y, double& r, double& g, double& b) {
        const std::uint8_t* p = buffer.row(y) + static_cast<std::size_t>(x) * 4;
        b = p[0] / 255.0;
        g = p[1] / 255.0;
        r = p[2] / 255.0;
    };
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            double r, g, b;
            rgb(x, y, r, g, b);
            out.y[static_cast<std::size_t>(y) * out.width + x] =
                clampByte(16 + 219 * (kr * r + (1 - kr - kb) * g + kb * b));
        }
    }
    for (int cy = 0; cy < out.chromaHeight(); ++cy) {
        for (int cx = 0; cx < out.chromaWidth(); ++cx) {
            double sr = 0, sg = 0, sb = 0;
            int n = 0;
            for (int y = 2 * cy; y < std::min(out.height, 2 * cy + 2); ++y) {
                for (int x = 2 * cx; x < std::min(out.width, 2 * cx + 2); ++x) {
                    double r, g, b;
                    rgb(x, y, r, g, b);
                    sr += r;
                    sg += g;
                    sb += b;
                    ++n;
                }
            }
            const double r = sr / n, g = sg / n, b = sb / n;
            const double luma = kr * r + (1 - kr - kb) * g + kb * b;
            const std::size_t at = static_cast<std::size_t>(cy) * out.chromaWidth() + cx;
            out.u[at] = clampByte(128 + 224 * (b - luma) / (2 * (1 - kb)));
            out.v[at] = clampByte(128 + 224 * (r - luma) / (2 * (1 - kr)));
        }
    }
    return out;
}

Yuv planesOf(const PixelBuffer& buffer) {
    Yuv out;
    out.width = buffer.width();
    out.height = buffer.height();
    const auto copy = [&](std::vector<std::uint8_t>& to, int plane, int w, int h) {
        to.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            std::memcpy(to.data() + static_cast<std::size_t>(y) * w, buffer.row(y, plane),
                        static_cast<std::size_t>(w));
        }
    };
    copy(out.y, 0, out.width, out.height);
    copy(out.u, 1, out.chromaWidth(), out.chromaHeight());
    copy(out.v, 2, out.chromaWidth(), out.chromaHeight());
    return out;
}

double psnr(const Yuv& decoded, const Yuv& reference) {
    if (decoded.width < reference.width || decoded.height < reference.height) {
        return 0;
    }
    double squared = 0;
    std::size_t count = 0;
    const auto plane = [&](const std::vector<std::uint8_t>& a, int aStride,
                           const std::vector<std::uint8_t>& b, int w, int h) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double d = double(a[static_cast<std::size_t>(y) * aStride + x]) -
                                 double(b[static_cast<std::size_t>(y) * w + x]);
                squared += d * d;
                ++count;
            }
        }
    };
    plane(decoded.y, decoded.width, reference.y, reference.width, reference.height);
    plane(decoded.u, decoded.chromaWidth(), reference.u, reference.chromaWidth(), reference.chromaHeight());
    plane(decoded.v, decoded.chromaWidth(), reference.v, reference.chromaWidth(), reference.chromaHeight());
    if (squared == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
}

PlaneMeans means(const Yuv& picture) {
    const auto mean = [](const std::vector<std::uint8_t>& p) {
        double sum = 0;
        for (const std::uint8_t v : p) {
            sum += v;
        }
        return p.empty() ? 0.0 : sum / double(p.size());
    };
    return {mean(picture.y), mean(picture.u), mean(picture.v)};
}

struct SampleDecoder::Impl {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::optional<H264FormatDescription> format;

    ~Impl() {
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    bool open(const H264FormatDescription& description) {
        avcodec_free_context(&codec);
        const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        codec = avcodec_alloc_context3(h264);
        const std::size_t size = description.configurationRecord.size();
        codec->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(codec->extradata, description.configurationRecord.data(), size);
        codec->extradata_size = static_cast<int>(size);
        codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
        codec->thread_count = 1;
        format = description;
        return avcodec_open2(codec, h264, nullptr) == 0;
    }
};

SampleDecoder::SampleDecoder() : impl_(std::make_unique<Impl>()) {}
SampleDecoder::~SampleDecoder() = default;

std::optional<Yuv> SampleDecoder::decode(const VideoFrame& videoFrame) {
    const H264SampleBuffer sample = H264Sample::make(videoFrame);
    if (!impl_->format || *impl_->format != sample.format) {
        if (!impl_->open(sample.format)) {
            ADD_FAILURE() << "the decoder refused the configuration record";
            return std::nullopt;
        }
    }
    AVPacket* packet = impl_->packet;
    if (av_new_packet(packet, static_cast<int>(sample.data.size())) != 0) {
        ADD_FAILURE() << "no packet";
        return std::nullopt;
    }
    std::memcpy(packet->data, sample.data.data(), sample.data.size());
    const int sent = avcodec_send_packet(impl_->codec, packet);
    av_packet_unref(packet);
    if (sent < 0) {
        ADD_FAILURE() << "decoder refused an access unit: " << sent;
        return std::nullopt;
    }
    AVFrame* frame = impl_->frame;
    const int received = avcodec_receive_frame(impl_->codec, frame);
    if (received == AVERROR(EAGAIN)) {
        return std::nullopt;
    }
    if (received < 0) {
        ADD_FAILURE() << "decoding failed: " << received;
        return std::nullopt;
    }
    EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
    Yuv out;
    out.width = frame->width;
    out.height = frame->height;
    out.colorSpace = frame->colorspace;
    out.colorRange = frame->color_range;
    const auto copy = [](std::vector<std::uint8_t>& to, const std::uint8_t* from, int stride, int w, int h) {
        to.resize(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            std::memcpy(to.data() + static_cast<std::size_t>(y) * w,
                        from + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w));
        }
    };
    copy(out.y, frame->data[0], frame->linesize[0], out.width, out.height);
    copy(out.u, frame->data[1], frame->linesize[1], out.chromaWidth(), out.chromaHeight());
    copy(out.v, frame->data[2], frame->linesize[2], out.chromaWidth(), out.chromaHeight());
    av_frame_unref(frame);
    return out;
}

std::optional<std::vector<ByteView>> splitAvcc(ByteView avcc) {
    std::vector<ByteView> units;
    std::size_t at = 0;
    while (at < avcc.size()) {
        if (avcc.size() - at < 4) {
            return std::nullopt;
        }
        const std::size_t length = be::read32(avcc, at);
        at += 4;
        if (length == 0 || length > avcc.size() - at) {
            return std::nullopt;
        }
        units.push_back(avcc.subspan(at, length));
        at += length;
    }
    return units;
}

Bytes annexB(const std::vector<VideoFrame>& frames) {
    Bytes out;
    const auto append = [&out](ByteView nal) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    };
    for (const VideoFrame& frame : frames) {
        if (frame.isKeyframe) {
            for (const SharedBytes& set : frame.parameterSets) {
                append(set);
            }
        }
        for (const ByteView nal : splitAvcc(frame.avcc).value_or(std::vector<ByteView>{})) {
            append(nal);
        }
    }
    return out;
}

void Gate::open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
}

bool Gate::wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
}

void EncoderLog::add(Event event) {
    events_.push_back(event);
    changed_.notify_all();
}

void EncoderLog::frame(VideoFrame frame) {
    const std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
    add(Event::frame);
}

void EncoderLog::drop() {
    const std::lock_guard lock(mutex_);
    add(Event::drop);
}

void EncoderLog::error(const CodecError& error) {
    const std::lock_guard lock(mutex_);
    errors_.push_back(error);
    add(Event::error);
}

bool EncoderLog::waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
}

std::vector<EncoderLog::Event> EncoderLog::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<VideoFrame> EncoderLog::frames() const {
    const std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<CodecError> EncoderLog::errors() const {
    const std::lock_guard lock(mutex_);
    return errors_;
}

void connect(H264Encoder& encoder, EncoderLog& log) {
    encoder.onFrame = [&log](VideoFrame frame) { log.frame(std::move(frame)); };
    encoder.onDrop = [&log] { log.drop(); };
    encoder.onError = [&log](const CodecError& error) { log.error(error); };
}

EncodeRun encodeSequence(H264Encoder& encoder, Pattern pattern, int count, const std::vector<int>& forced,
                         bool keepSources) {
    constexpr std::chrono::microseconds frameInterval(33'333);
    EncoderLog log;
    connect(encoder, log);
    EncodeRun run;
    for (int i = 0; i < count; ++i) {
        const PixelBuffer picture = PixelBuffer::allocate(encoder.width(), encoder.height());
        paint(picture, pattern, i);
        const bool force = std::find(forced.begin(), forced.end(), i) != forced.end();
        encoder.encode(picture, i * frameInterval, force);
        EXPECT_TRUE(log.waitFor(static_cast<std::size_t>(i) + 1)) << "no answer for picture " << i;
        if (keepSources) {
            run.sources.push_back(picture);
        }
    }
    encoder.stop();
    EXPECT_EQ(log.events(),
              std::vector<EncoderLog::Event>(static_cast<std::size_t>(count), EncoderLog::Event::frame));
    run.frames = log.frames();
    return run;
}

} // namespace halvorine::test
