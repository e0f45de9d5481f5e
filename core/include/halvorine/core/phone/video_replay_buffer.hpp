#pragma once

#include "halvorine/core/video/video_frame.hpp"

#include <cstddef>
#include <vector>

namespace halvorine {

// The frames since the last keyframe, within limits set by the owner. It is
// empty or starts with a keyframe: a frame that does not fit empties it,
// since a run of deltas with a hole is of no use.
class VideoReplayBuffer {
  public:
    VideoReplayBuffer(std::size_t maxBytes, std::size_t maxFrames)
        : maxBytes_(maxBytes), maxFrames_(maxFrames) {}

    void append(const VideoFrame& frame);
    void reset();

    const std::vector<VideoFrame>& frames() const { return frames_; }
    std::size_t byteCount() const { return byteCount_; }

  private:
    std::vector<VideoFrame> frames_;
    std::size_t byteCount_ = 0;
    std::size_t maxBytes_;
    std::size_t maxFrames_;
};

} // namespace halvorine
