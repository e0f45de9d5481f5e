#include "halvorine/core/phone/live_video_decoder.hpp"

#include "halvorine/core/base/json.hpp"
#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/video_binary.hpp"

#include <algorithm>
#include <chrono>

namespace halvorine {

std::shared_ptr<LiveVideoDecoder> LiveVideoDecoder::create(std::shared_ptr<Executor> main,
                                                           std::shared_ptr<Executor> queue) {
    return std::make_shared<LiveVideoDecoder>(Private{}, std::move(main), std::move(queue));
}

LiveVideoDecoder::LiveVideoDecoder(Private, std::shared_ptr<Executor> main, std::shared_ptr<Executor> queue)
    : main_(std::move(main)), queue_(std::move(queue)) {
    measuredSince_ = uptime();
}

double LiveVideoDecoder::uptime() const {
    return std::chrono::duration<double>(queue_->now().time_since_epoch()).count();
}

Uuid LiveVideoDecoder::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

void LiveVideoDecoder::submit(SharedBytes payload, const Uuid& generation, bool binary) {
    {
        std::lock_guard guard(lock_);
        if (generation != generation_) {
            return; // a late payload of an old stream
        }
        const double now = uptime();
        ++measuredReceived_;
        if (lastArrival_) {
            measuredGapMS_ = std::max(measuredGapMS_, (now - *lastArrival_) * 1000);
        }
        lastArrival_ = now;
        ++sequence_;
        if (pending_ < maxPending) {
            ++pending_;
            // Queued while the lock is held, so a reset cannot slip in
            // between the check above and the job's place on the queue.
            queue_->post([self = shared_from_this(), job = Job{std::move(payload), generation, binary,
                                                               sequence_}] { self->decodeJob(job); });
            return;
        }
        // The skipped sequence number makes the next job see a gap.
        ++measuredDropped_;
    }
    if (onNeedsKeyframe) {
        onNeedsKeyframe(generation);
    }
}

void LiveVideoDecoder::reset(const Uuid& generation) {
    std::lock_guard guard(lock_);
    generation_ = generation;
    latestDecoded_.reset();
    measuredSince_ = uptime();
    measuredReceived_ = measuredDecoded_ = measuredDropped_ = 0;
    measuredDecodeMS_ = measuredGapMS_ = 0;
    lastArrival_.reset();
    // Queued under the lock, like submissions, so every job of the new
    // generation finds the decoder already reset.
    queue_->post([self = shared_from_this()] {
        self->decoder_.invalidate();
        self->lastSequence_.reset();
        self->waitingForKeyframe_ = true;
    });
}

// Gives a job's place in the backlog back when the job ends, however it ends.
class LiveVideoDecoder::PendingSlot {
  public:
    explicit PendingSlot(LiveVideoDecoder& decoder) : decoder_(decoder) {}
    ~PendingSlot() {
        std::lock_guard guard(decoder_.lock_);
        --decoder_.pending_;
    }
    PendingSlot(const PendingSlot&) = delete;
    PendingSlot& operator=(const PendingSlot&) = delete;

  private:
    LiveVideoDecoder& decoder_;
};

void LiveVideoDecoder::fail(const Uuid& generation, std::exception_ptr error) {
    decoder_.invalidate();
    waitingForKeyframe_ = true;
    if (onError) {
        onError(generation, error);
    }
}

void LiveVideoDecoder::decodeJob(const Job& job) {
    const PendingSlot slot(*this);
    if (job.generation != generation()) {
        return;
    }
    const double start = uptime();
    VideoFrame frame;
    try {
        frame = job.binary ? VideoBinary::decode(job.payload) : json::decode<VideoFrame>(job.payload);
    } catch (...) {
        fail(job.generation, std::current_exception());
        return;
    }
    if (lastSequence_ && job.sequence != *lastSequence_ + 1) {
        waitingForKeyframe_ = true;
    }
    lastSequence_ = job.sequence;
    if (waitingForKeyframe_) {
        if (!frame.isKeyframe) {
            if (onNeedsKeyframe) {
                onNeedsKeyframe(job.generation);
            }
            return;
        }
        waitingForKeyframe_ = false;
    }
    std::optional<PixelBuffer> picture;
    try {
        picture = decoder_.decode(frame);
    } catch (...) {
        fail(job.generation, std::current_exception());
        return;
    }
    if (!picture) {
        return;
    }
    bool current = false;
    {
        std::lock_guard guard(lock_);
        current = job.generation == generation_;
        if (current) {
            ++measuredDecoded_;
            measuredDecodeMS_ += (uptime() - start) * 1000;
        }
    }
    if (current) {
        deliver(job.generation, std::move(frame), std::move(*picture));
    }
}

void LiveVideoDecoder::deliver(const Uuid& generation, VideoFrame frame, PixelBuffer picture) {
    std::lock_guard guard(lock_);
    if (generation != generation_) {
        return;
    }
    // Newest picture only: one not yet shown is replaced.
    latestDecoded_ = Decoded{generation, std::move(frame), std::move(picture)};
    if (!deliveryScheduled_) {
        deliveryScheduled_ = true;
        main_->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->takeDelivery();
            }
        });
    }
}

void LiveVideoDecoder::takeDelivery() {
    std::optional<Decoded> decoded;
    {
        std::lock_guard guard(lock_);
        decoded.swap(latestDecoded_);
        deliveryScheduled_ = false;
    }
    if (decoded && onFrame) {
        onFrame(decoded->generation, decoded->frame, decoded->picture);
    }
}

std::optional<VideoFeedback> LiveVideoDecoder::feedback(VideoQuality quality) {
    std::lock_guard guard(lock_);
    const double now = uptime();
    const double elapsed = now - measuredSince_;
    if (elapsed < minimumWindow) {
        return std::nullopt;
    }
    VideoFeedback report{quality,
                         elapsed,
                         measuredReceived_,
                         measuredDecoded_,
                         measuredDropped_,
                         measuredDecodeMS_ / static_cast<double>(std::max<std::int64_t>(measuredDecoded_, 1)),
                         measuredGapMS_};
    // The next window's first gap is measured from the last arrival of this
    // one, so lastArrival stays.
    measuredSince_ = now;
    measuredReceived_ = measuredDecoded_ = measuredDropped_ = 0;
    measuredDecodeMS_ = measuredGapMS_ = 0;
    if (!report.isValid()) {
        return std::nullopt;
    }
    return report;
}

} // namespace halvorine
