#pragma once

#include "halvorine/core/base/bytes.hpp"
#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/shared_bytes.hpp"
#include "halvorine/core/base/uuid.hpp"
#include "halvorine/core/phone/frame_decoder.hpp"
#include "halvorine/core/video/video_feedback.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/video/video_quality.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace halvorine {

// The phone's video path: takes payloads as they arrive, decodes them on its
// own serial queue with at most three jobs waiting, drops what it cannot
// use, asks for keyframes, hands only the newest picture to the main
// executor, and measures the feedback window that drives the host's rate
// control.
//
// A generation names one stream: payloads carry the generation they belong
// to, and everything of an older generation is discarded without effect.
class LiveVideoDecoder : public std::enable_shared_from_this<LiveVideoDecoder> {
    struct Private {};

  public:
    static constexpr int maxPending = 3;
    static constexpr double minimumWindow = 0.5; // seconds

    // `main` receives the pictures; `queue` is the serial decode queue. Both
    // executors' clocks must be the same clock.
    static std::shared_ptr<LiveVideoDecoder> create(std::shared_ptr<Executor> main,
                                                    std::shared_ptr<Executor> queue);
    LiveVideoDecoder(Private, std::shared_ptr<Executor> main, std::shared_ptr<Executor> queue);
    LiveVideoDecoder(const LiveVideoDecoder&) = delete;
    LiveVideoDecoder& operator=(const LiveVideoDecoder&) = delete;

    // Set before the first submission. onFrame runs on `main`; onNeedsKeyframe
    // on the submitting thread (a back-pressure drop) or on the queue;
    // onError on the queue.
    std::function<void(const Uuid& generation, const VideoFrame& frame, const PixelBuffer& picture)> onFrame;
    std::function<void(const Uuid& generation)> onNeedsKeyframe;
    std::function<void(const Uuid& generation, std::exception_ptr error)> onError;

    // `binary`: the packed form (kind 22, or a reassembled kind 21), else the
    // JSON form. The payload is kept as it is, and a packed frame is decoded
    // from it without a copy. Any thread; returns at once.
    void submit(SharedBytes payload, const Uuid& generation, bool binary);
    // Starts a new stream: waits for a keyframe again and opens a new window.
    void reset(const Uuid& generation);
    // The window that ends now, or none when it is shorter than half a
    // second (counting goes on) or its report is not valid (it restarts).
    std::optional<VideoFeedback> feedback(VideoQuality quality);

    Uuid generation() const;

  private:
    using Clock = Executor::Clock;

    struct Job {
        SharedBytes payload;
        Uuid generation;
        bool binary;
        std::uint64_t sequence;
    };

    class PendingSlot;

    double uptime() const;
    void decodeJob(const Job& job);
    void deliver(const Uuid& generation, VideoFrame frame, PixelBuffer picture);
    void takeDelivery();
    void fail(const Uuid& generation, std::exception_ptr error);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<Executor> queue_;

    mutable std::mutex lock_;
    Uuid generation_ = Uuid::random();
    int pending_ = 0;
    std::uint64_t sequence_ = 0;
    struct Decoded {
        Uuid generation;
        VideoFrame frame;
        PixelBuffer picture;
    };
    std::optional<Decoded> latestDecoded_;
    bool deliveryScheduled_ = false;
    double measuredSince_;
    std::int64_t measuredReceived_ = 0;
    std::int64_t measuredDecoded_ = 0;
    std::int64_t measuredDropped_ = 0;
    double measuredDecodeMS_ = 0;
    double measuredGapMS_ = 0;
    std::optional<double> lastArrival_;

    // Touched on the decode queue only.
    std::optional<std::uint64_t> lastSequence_;
    bool waitingForKeyframe_ = true;
    FrameDecoder decoder_;
};

} // namespace halvorine
