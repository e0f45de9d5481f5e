#include "halvorine/core/phone/video_replay_buffer.hpp"

namespace halvorine {

void VideoReplayBuffer::append(const VideoFrame& frame) {
    if (frame.isKeyframe) {
        reset();
    } else if (frames_.empty()) {
        return;
    }
    std::size_t size = frame.avcc.size();
    for (const auto& set : frame.parameterSets) {
        size += set.size();
    }
    if (frames_.size() < maxFrames_ && byteCount_ <= maxBytes_ && maxBytes_ - byteCount_ >= size) {
        frames_.push_back(frame);
        byteCount_ += size;
    } else {
        reset();
    }
}

void VideoReplayBuffer::reset() {
    frames_.clear();
    byteCount_ = 0;
}

} // namespace halvorine
