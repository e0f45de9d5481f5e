#pragma once

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace halvorine {

// One real-time H.264 encoder of a fixed size, fed BGRA pictures or the 4:2:0
// pictures of a VideoPixelScaler or a DamagedPictureConverter.
//
// A 4:2:0 picture that reaches the even size (PixelBuffer::hasEvenEdges) is
// read where it lies: the encoder holds a copy of the buffer until libx264
// has taken the picture in, which is before the picture's callback runs. Any
// other picture is converted or copied first and let go of then.
//
// A picture that says what changed since the pictures before it
// (PixelBuffer::changes, as the converter's and the scaler's pictures do)
// has its unchanged macroblocks skipped without analysis, when the picture
// encoded just before it belongs to the same stream; most of a desktop
// stays still, and its analysis is most of what encoding costs. An unchanged
// macroblock is coded again, finer, only once the stream's quantiser has
// fallen a few steps since it was last coded (see MacroblockRefinement).
// Keyframes and pictures that say nothing are encoded whole.
//
// `encode` only queues the picture and returns; a worker thread of this
// encoder converts and compresses it, one picture at a time, in submission
// order and without look-ahead, so every picture's access unit leaves before
// the next one is started. Every `encode` ends in exactly one of:
//   - `onFrame` with the access unit (on the worker thread);
//   - `onDrop`: the picture was not encoded and nothing is wrong with the
//     encoder, e.g. two pictures were already waiting. The owner returns the
//     picture's credit and asks for a keyframe, since the stream now has a
//     hole. Runs on the submitting thread when the picture was refused there,
//     otherwise on the worker;
//   - `onError`: a real failure. `invalidFrame` for a picture of the wrong
//     size or an access unit without data; a status (a negative error
//     number) when libx264 fails, 0 when it produced no parameter sets. Runs on the submitting
//     thread for a picture refused there (the wrong size), otherwise on the
//     worker.
// No callback runs after `stop()` has returned, nor while a lock of the
// encoder is held. Callbacks must not throw.
//
// The owner may stop or destroy the encoder from inside one of its callbacks.
// On the worker thread `stop()` cannot wait for itself: the pictures still
// waiting then end without a word (the owner has let go of them), and no
// callback starts after the running one returns.
//
// The stream averages `bitrate` and carries at most one and a half times that
// in any one second. An odd side is encoded one pixel larger, its last row or
// column repeated, since 4:2:0 H.264 crops only in steps of two; the frames
// still report the asked size, and a receiver crops to it.
//
// `encode`, `setBitrate` and `stop` are called from one thread (the owner's
// capture queue). The callbacks are taken at the first `encode`: set them
// before it.
class H264Encoder {
  public:
    static constexpr int minBitrate = 1'000'000;
    static constexpr int maxBitrate = 40'000'000;
    // Pictures submitted but not yet finished; one more is dropped.
    static constexpr int maxPending = 2;
    static constexpr int expectedFrameRate = 30;
    static constexpr int maxKeyframeInterval = 60;

    // Throws CodecError::invalidFrame for a bit rate outside
    // minBitrate...maxBitrate or a side outside 1...4096, and a status when
    // the codec cannot be opened. High profile for the sharp stream, Main
    // otherwise.
    H264Encoder(int width, int height, int bitrate, bool highProfile);
    // Stops as `stop()` does, then drops the callbacks.
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // `at` is the picture's presentation time; later pictures need later
    // times (a time not after the previous one is moved just past it). The
    // picture must have the encoder's size. Does nothing after `stop()`.
    void encode(const PixelBuffer& picture, std::chrono::microseconds at, bool forceKeyframe);

    // Takes effect from the next picture the worker starts. Ignored outside
    // minBitrate...maxBitrate and after `stop()`.
    void setBitrate(int bitrate);

    // Finishes every picture already submitted (their callbacks run before it
    // returns) and ends the encoder. A second call does nothing.
    void stop();

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

    std::function<void(VideoFrame)> onFrame;
    std::function<void()> onDrop;
    std::function<void(const CodecError&)> onError;

  private:
    struct Impl;
    int width_;
    int height_;
    std::shared_ptr<Impl> impl_;
};

} // namespace halvorine
