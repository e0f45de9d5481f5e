#include "halvorine/engine/microphone/microphone_output.hpp"

#include <algorithm>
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
      samples_(AudioFrame::maxFrames * MicrophonePlayback::channels) {}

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
    const std::int64_t played = playedByNow();
    const auto waiting = std::count_if(pending_.begin(), pending_.end(),
                                       [played](const Piece& piece) { return piece.end > played; });
    if (written_ - played + count > backlogLimit || static_cast<std::size_t>(waiting) >= pieceLimit) {
        return;
    }

    // Little-endian 16-bit samples to floats in [-1, 1): -32768 is -1.0.
    const std::size_t values = static_cast<std::size_t>(count) * MicrophonePlayback::channels;
    for (std::size_t i = 0; i < values; ++i) {
        const auto sample = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(frame.pcm[2 * i] | static_cast<unsigned>(frame.pcm[2 * i + 1]) << 8));
        samples_[i] = static_cast<float>(sample) * (1.0F / 32768.0F);
    }
    if (!output_->enqueue(nextPiece_, std::span<const float>(samples_.data(), values))) {
        return;
    }
    // A running output that had played everything plays this from now on,
    // not from when it ran dry.
    if (started_ && played == written_) {
        reckonedAt_ = queue_->now();
        reckonedFrom_ = written_;
    }
    written_ += count;
    pending_.push_back({nextPiece_++, written_});
    if (!started_ && written_ >= startThreshold) {
        if (output_->start()) {
            started_ = true;
            reckonedAt_ = queue_->now();
            reckonedFrom_ = reported_;
        } else {
            stopGraph();
        }
    }
}

std::int64_t MicrophoneOutput::playedByNow() const {
    if (!reckonedAt_) {
        return reported_;
    }
    const double seconds = std::chrono::duration<double>(queue_->now() - *reckonedAt_).count();
    const auto reckoned = reckonedFrom_ + static_cast<std::int64_t>(seconds * MicrophonePlayback::sampleRate);
    return std::max(reported_, std::min({written_, reckoned, reported_ + reckonLimit}));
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
            [weak, queue = queue_, generation](std::size_t piece) {
                queue->post([weak, generation, piece] {
                    if (auto self = weak.lock()) {
                        self->played(generation, piece);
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
}

void MicrophoneOutput::stopGraph() {
    ++generation_;
    started_ = false;
    output_.reset();
    pending_.clear();
    written_ = 0;
    reported_ = 0;
    reckonedAt_.reset();
    reckonedFrom_ = 0;
}

void MicrophoneOutput::played(std::uint64_t generation, std::size_t piece) {
    if (generation != generation_) {
        return;
    }
    // Reports come in the order the pieces were handed over; one that is not
    // pending was counted already.
    const auto it =
        std::find_if(pending_.begin(), pending_.end(), [piece](const Piece& p) { return p.number == piece; });
    if (it == pending_.end()) {
        return;
    }
    reported_ = it->end;
    pending_.erase(pending_.begin(), std::next(it));
    reckonedAt_ = queue_->now();
    reckonedFrom_ = reported_;
}

// The device went away under a running output: it is torn down, and a later
// frame looks for the device again.
void MicrophoneOutput::failed(std::uint64_t generation) {
    if (generation == generation_) {
        stopGraph();
    }
}

} // namespace halvorine
