#include "halvorine/engine/microphone/microphone_output.hpp"

#include <numeric>
#include <span>
#include <utility>

namespace halvorine {

std::shared_ptr<MicrophoneOutput> MicrophoneOutput::create(std::shared_ptr<MicrophonePlayback> playback,
                                                           std::shared_ptr<Executor> queue) {
    return std::make_shared<MicrophoneOutput>(Private{}, std::move(playback), std::move(queue));
}

MicrophoneOutput::MicrophoneOutput(Private, std::shared_ptr<MicrophonePlayback> playback,
                                   std::shared_ptr<Executor> queue)
    : playback_(std::move(playback)), queue_(std::move(queue)),
      buffers_(bufferCount, std::vector<float>(bufferFrames * MicrophonePlayback::channels)) {}

void MicrophoneOutput::setActive(bool on) {
    queue_->post([weak = weak_from_this(), on] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->active_ = on;
        self->lastSequence_.reset();
        self->stopGraph();
        if (on) {
            self->lastFailedBuild_.reset();
            self->startGraph();
            if (!self->output_) {
                self->lastFailedBuild_ = self->queue_->now();
            }
        }
    });
}

void MicrophoneOutput::receive(const AudioFrame& frame) {
    int free = admission_.load();
    do {
        if (free == 0) {
            return;
        }
    } while (!admission_.compare_exchange_weak(free, free - 1));
    queue_->post([weak = weak_from_this(), frame] {
        if (auto self = weak.lock()) {
            self->accept(frame);
            self->admission_.fetch_add(1);
        }
    });
}

void MicrophoneOutput::accept(const AudioFrame& frame) {
    if (!active_) {
        return;
    }
    if (!frame.isValid() || (lastSequence_ && frame.sequence <= *lastSequence_)) {
        return;
    }
    lastSequence_ = frame.sequence;
    if (!output_) {
        const auto now = queue_->now();
        if (lastFailedBuild_ && now - *lastFailedBuild_ < retryInterval) {
            return;
        }
        startGraph();
        if (!output_) {
            lastFailedBuild_ = now;
            return;
        }
    }
    const auto count = static_cast<std::int64_t>(frame.frameCount());
    if (frames_ + count > backlogLimit || availableBuffers_.empty()) {
        return;
    }
    const std::size_t buffer = availableBuffers_.back();
    availableBuffers_.pop_back();

    // Little-endian 16-bit samples to floats in [-1, 1): -32768 is -1.0.
    auto& samples = buffers_[buffer];
    const std::size_t values = static_cast<std::size_t>(count) * MicrophonePlayback::channels;
    for (std::size_t i = 0; i < values; ++i) {
        const auto sample = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(frame.pcm[2 * i] | static_cast<unsigned>(frame.pcm[2 * i + 1]) << 8));
        samples[i] = static_cast<float>(sample) * (1.0F / 32768.0F);
    }
    if (!output_->enqueue(buffer, std::span<const float>(samples.data(), values))) {
        availableBuffers_.push_back(buffer);
        return;
    }
    frames_ += count;
    pending_[buffer] = count;
    if (!started_ && frames_ >= startThreshold) {
        if (output_->start()) {
            started_ = true;
        } else {
            stopGraph();
        }
    }
}

void MicrophoneOutput::startGraph() {
    if (!playback_) {
        return;
    }
    const std::weak_ptr<MicrophoneOutput> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    // The output reports from its own thread; each report goes through the
    // queue, where the generation decides whether it still applies.
    MicrophonePlayback::Events events{
        .played =
            [weak, queue = queue_, generation](std::size_t buffer) {
                queue->post([weak, generation, buffer] {
                    if (auto self = weak.lock()) {
                        self->played(generation, buffer);
                    }
                });
            },
        .failed =
            [weak, queue = queue_, generation] {
                queue->post([weak, generation] {
                    if (auto self = weak.lock()) {
                        self->failed(generation);
                    }
                });
            },
    };
    output_ = playback_->open(std::move(events));
    if (!output_) {
        return;
    }
    availableBuffers_.resize(bufferCount);
    std::iota(availableBuffers_.begin(), availableBuffers_.end(), std::size_t{0});
}

void MicrophoneOutput::stopGraph() {
    ++generation_;
    frames_ = 0;
    started_ = false;
    output_.reset();
    pending_.clear();
    availableBuffers_.clear();
}

void MicrophoneOutput::played(std::uint64_t generation, std::size_t buffer) {
    if (generation != generation_) {
        return;
    }
    // A buffer that is not pending is already free: taking it back twice
    // would let two frames share it.
    auto it = pending_.find(buffer);
    if (it == pending_.end()) {
        return;
    }
    frames_ -= it->second;
    pending_.erase(it);
    availableBuffers_.push_back(buffer);
}

// The device went away under a running output: it is torn down, and a later
// frame looks for the device again.
void MicrophoneOutput::failed(std::uint64_t generation) {
    if (generation == generation_) {
        stopGraph();
    }
}

} // namespace halvorine
