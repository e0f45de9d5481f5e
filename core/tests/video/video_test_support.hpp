#pragma once

// Synthetic pictures, an independent reference colour conversion and an
// in-process decoder, for checking what the encoder produces.

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/h264_sample.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace halvorine {
// Readable failures: the kind and, for a status, its number.
void PrintTo(const CodecError& error, std::ostream* out);
} // namespace halvorine

namespace halvorine::test {

enum class Pattern { movingBoxes, stripes, solidColours, detailedScroll };

// Fills `buffer` with picture number `index` of a pattern.
void paint(const PixelBuffer& buffer, Pattern pattern, int index);
void fill(const PixelBuffer& buffer, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// 4:2:0 planes, tightly packed.
struct Yuv {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;
    // As the stream tags them, in libavutil's numbering; -1 when not decoded.
    int colorSpace = -1;
    int colorRange = -1;
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
};

// BT.709 limited range from the textbook formulas, chroma averaged over each
// 2x2 block; written without libswscale so it can judge it.
Yuv referenceYuv(const PixelBuffer& buffer);

// The planes of a 4:2:0 pixel buffer.
Yuv planesOf(const PixelBuffer& yuv420);

// Peak signal-to-noise ratio over all three planes of the region both share
// (the reference's size), in dB; infinity when identical.
double psnr(const Yuv& decoded, const Yuv& reference);

// The mean value of each plane.
struct PlaneMeans {
    double y, u, v;
};
PlaneMeans means(const Yuv& picture);

// libavcodec's own H.264 decoder fed through H264Sample, as a phone would.
class SampleDecoder {
  public:
    SampleDecoder();
    ~SampleDecoder();
    // The picture of one access unit; none when the decoder returns nothing.
    // Fails the current test on a decoding error.
    std::optional<Yuv> decode(const VideoFrame& frame);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The NAL units of an access unit of 4-byte-length-prefixed units; none
// unless the lengths add up exactly to its size.
std::optional<std::vector<ByteView>> splitAvcc(ByteView avcc);

// The frames as one Annex B byte stream, the parameter sets before every
// keyframe, as a command-line decoder reads it.
Bytes annexB(const std::vector<VideoFrame>& frames);

// A one-way signal between threads: once opened it stays open.
class Gate {
  public:
    void open();
    // Waits (at most 60 s) until the gate is open.
    bool wait();

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Records what the encoder reports, in order, from whichever thread.
class EncoderLog {
  public:
    enum class Event { frame, drop, error };

    void frame(VideoFrame frame);
    void drop();
    void error(const CodecError& error);

    // Waits (at most 60 s) until `count` events have arrived.
    bool waitFor(std::size_t count);

    std::vector<Event> events() const;
    std::vector<VideoFrame> frames() const;
    std::vector<CodecError> errors() const;

  private:
    void add(Event event);
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<VideoFrame> frames_;
    std::vector<CodecError> errors_;
};

// Sends the encoder's reports to `log`.
void connect(H264Encoder& encoder, EncoderLog& log);

struct EncodeRun {
    std::vector<PixelBuffer> sources;
    std::vector<VideoFrame> frames;
};

// Feeds `count` pictures of a pattern one after the other, each only after
// the previous one has come back (30 a second), forcing keyframes at the
// `forced` indices, and keeps the sources for comparison. Stops the encoder.
EncodeRun encodeSequence(H264Encoder& encoder, Pattern pattern, int count,
                         const std::vector<int>& forced = {}, bool keepSources = true);

} // namespace halvorine::test
