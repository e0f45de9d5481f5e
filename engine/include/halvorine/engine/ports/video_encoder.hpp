#pragma once

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/video_frame.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace halvorine {

// What one encoder is opened with.
struct VideoEncoderSettings {
    int width = 0;
    int height = 0;
    // Bits per second.
    int bitrate = 0;
    // High profile for the sharp stream, Main for balanced.
    bool highProfile = false;
    friend bool operator==(const VideoEncoderSettings&, const VideoEncoderSettings&) = default;
};

// How an encoder answers. Every `encode` ends in exactly one of them, on the
// encoder's own thread, or on the submitting thread for a picture refused at
// once. None must throw.
struct VideoEncoderCallbacks {
    // The picture's access unit.
    std::function<void(VideoFrame frame)> onFrame;
    // The picture was not encoded and the encoder is fine (its queue was
    // full): the owner gets the picture's credit back and asks for a
    // keyframe, since the stream now has a hole.
    std::function<void()> onDrop;
    // A real failure; the picture was not encoded.
    std::function<void(const CodecError& error)> onError;
};

// One real-time H.264 encoder of a fixed size, fed by one thread (the
// capture queue). It takes BGRA or 4:2:0 pictures of its size.
//
// The owner may stop or destroy it from inside one of its callbacks; no
// callback runs after `stop` has returned or the encoder is gone.
class VideoEncoder {
  public:
    // Stops as `stop` does.
    virtual ~VideoEncoder() = default;

    // Queues the picture and returns. `at` is its presentation time; later
    // pictures need later times.
    virtual void encode(const PixelBuffer& picture, std::chrono::microseconds at, bool forceKeyframe) = 0;
    // Takes effect from the next picture; ignored outside the encoder's own
    // limits and after `stop`.
    virtual void setBitrate(int bitrate) = 0;
    // Finishes every picture already submitted (their callbacks run before it
    // returns) and ends the encoder. A second call does nothing.
    virtual void stop() = 0;
};

class VideoEncoderFactory {
  public:
    virtual ~VideoEncoderFactory() = default;
    // Opens an encoder. That costs tens of milliseconds, so it is never done
    // on the engine thread. Throws CodecError when the encoder cannot be
    // opened with these settings.
    virtual std::unique_ptr<VideoEncoder> create(const VideoEncoderSettings& settings,
                                                 VideoEncoderCallbacks callbacks) = 0;
};

} // namespace halvorine
