#include "halvorine/core/base/json.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/phone/live_video_decoder.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/core/wire/video_chunk_assembler.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "video/video_test_support.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

// Encoded once per process: a short stream at each size, keyframe first.
const test::EncodeRun& encoded(int width, int height) {
    static std::map<std::pair<int, int>, test::EncodeRun> cache;
    auto it = cache.find({width, height});
    if (it == cache.end()) {
        const int bitrate = width > 2000 ? 12'000'000 : 6'000'000;
        H264Encoder encoder(width, height, bitrate, width > 2000);
        it = cache
                 .emplace(std::pair{width, height},
                          test::encodeSequence(encoder, test::Pattern::movingBoxes, 6))
                 .first;
    }
    return it->second;
}

// The phone side in one thread: the decode queue and the main thread share
// one manual clock.
struct Phone {
    ManualContext context;
    std::shared_ptr<Executor> main = context.makeExecutor();
    std::shared_ptr<Executor> queue = context.makeExecutor();
    std::shared_ptr<LiveVideoDecoder> decoder = LiveVideoDecoder::create(main, queue);
    Uuid generation = decoder->generation();
    std::vector<std::pair<VideoFrame, PixelBuffer>> pictures;
    int keyframeRequests = 0;
    int errors = 0;

    Phone() {
        decoder->onFrame = [this](const Uuid& g, const VideoFrame& frame, const PixelBuffer& picture) {
            EXPECT_EQ(g, generation);
            pictures.emplace_back(frame, picture);
        };
        decoder->onNeedsKeyframe = [this](const Uuid&) { ++keyframeRequests; };
        decoder->onError = [this](const Uuid&, std::exception_ptr) { ++errors; };
    }

    void submit(const VideoFrame& frame, bool binary = true) {
        decoder->submit(binary ? VideoBinary::encode(frame) : json::encode(frame), generation, binary);
    }
};

// What crosses the network: the payload in chunks, put back together.
Bytes throughChunks(ByteView payload, std::uint64_t id) {
    VideoChunkAssembler assembler;
    std::optional<Bytes> whole;
    for (std::size_t offset = 0; offset < payload.size();) {
        const Bytes chunk = VideoChunks::encode(payload, id, static_cast<std::int64_t>(offset));
        offset += chunk.size() - VideoChunks::headerSize;
        whole = assembler.append(chunk);
    }
    EXPECT_TRUE(whole);
    return whole.value_or(Bytes{});
}

TEST(LiveVideoDecoder, EncoderToPicturesAcrossASizeChange) {
    Phone phone;
    std::vector<std::pair<VideoFrame, PixelBuffer>> expected;
    std::uint64_t id = 0;
    for (auto [w, h] : {std::pair{1662, 1080}, std::pair{3024, 1964}}) {
        const auto& run = encoded(w, h);
        ASSERT_TRUE(run.frames.front().isKeyframe);
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            // Alternate the two forms a phone can ask for.
            const bool binary = i % 2 == 0;
            const SharedBytes payload =
                binary ? VideoBinary::encode(run.frames[i]) : SharedBytes(json::encode(run.frames[i]));
            phone.decoder->submit(throughChunks(payload, ++id), phone.generation, binary);
            phone.context.runPending();
            expected.emplace_back(run.frames[i], run.sources[i]);
        }
    }
    ASSERT_EQ(phone.pictures.size(), expected.size());
    EXPECT_EQ(phone.errors, 0);
    EXPECT_EQ(phone.keyframeRequests, 0);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PixelBuffer& picture = phone.pictures[i].second;
        ASSERT_EQ(picture.width(), expected[i].first.width);
        ASSERT_EQ(picture.height(), expected[i].first.height);
        EXPECT_GE(test::psnr(test::planesOf(picture), test::referenceYuv(expected[i].second)), 35.0) << i;
    }
}

TEST(LiveVideoDecoder, AFirstDeltaIsDroppedWithOneKeyframeRequest) {
    Phone phone;
    const auto& frames = encoded(1662, 1080).frames;
    phone.submit(frames[1]);
    phone.context.runPending();
    EXPECT_EQ(phone.keyframeRequests, 1);
    EXPECT_TRUE(phone.pictures.empty());
    phone.submit(frames[0]);
    phone.context.runPending();
    EXPECT_EQ(phone.pictures.size(), 1u);
    EXPECT_EQ(phone.keyframeRequests, 1);
}

TEST(LiveVideoDecoder, BackPressureDropsTheFourthAndWaitsForAKeyframe) {
    Phone phone;
    const auto& frames = encoded(1662, 1080).frames;
    for (int i = 0; i < 4; ++i) {
        phone.submit(frames[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(phone.keyframeRequests, 1); // the fourth, at once
    phone.context.runPending();
    // The three queued ones decode; only the newest reaches the main thread.
    EXPECT_EQ(phone.pictures.size(), 1u);
    EXPECT_EQ(phone.pictures.back().first, frames[2]);

    // The hole left by the dropped payload: deltas are ignored, each asking
    // for a keyframe, until one comes.
    phone.submit(frames[4]);
    phone.submit(frames[5]);
    phone.context.runPending();
    EXPECT_EQ(phone.keyframeRequests, 3);
    EXPECT_EQ(phone.pictures.size(), 1u);
    phone.submit(frames[0]);
    phone.context.runPending();
    EXPECT_EQ(phone.pictures.size(), 2u);

    const auto report = phone.decoder->feedback(VideoQuality::balanced);
    EXPECT_FALSE(report); // not half a second yet
    phone.context.advance(1s);
    const auto later = phone.decoder->feedback(VideoQuality::balanced);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->received, 7);
    EXPECT_EQ(later->dropped, 1);
    EXPECT_EQ(later->decoded, 4);
}

TEST(LiveVideoDecoder, AnOldGenerationChangesNothing) {
    Phone phone;
    const auto& frames = encoded(1662, 1080).frames;
    const Uuid old = phone.generation;
    phone.generation = Uuid::random();
    phone.decoder->reset(phone.generation);
    phone.decoder->submit(VideoBinary::encode(frames[0]), old, true);
    phone.context.runPending();
    EXPECT_TRUE(phone.pictures.empty());
    phone.context.advance(1s);
    const auto report = phone.decoder->feedback(VideoQuality::sharp);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->received, 0);

    // Work queued before a reset finds itself stale.
    phone.submit(frames[0]);
    const Uuid newer = Uuid::random();
    phone.decoder->reset(newer);
    phone.context.runPending();
    EXPECT_TRUE(phone.pictures.empty());
}

TEST(LiveVideoDecoder, UndecodablePayloadsAreReportedAndTheStreamRecovers) {
    Phone phone;
    const auto& frames = encoded(1662, 1080).frames;
    phone.decoder->submit(Bytes{1, 2, 3}, phone.generation, true);
    phone.decoder->submit(Bytes{'{', '}'}, phone.generation, false);
    phone.context.runPending();
    EXPECT_EQ(phone.errors, 2);
    phone.submit(frames[1], false);
    phone.submit(frames[0], false);
    phone.context.runPending();
    EXPECT_EQ(phone.keyframeRequests, 1);
    EXPECT_EQ(phone.pictures.size(), 1u);
}

// Windows measured on the decoder's own clock, with a stand-in for decoding
// time: the clock moves between submissions only.
TEST(LiveVideoDecoder, FeedbackWindows) {
    Phone phone;
    const auto& frames = encoded(1662, 1080).frames;
    phone.context.advance(400ms);
    EXPECT_FALSE(phone.decoder->feedback(VideoQuality::balanced));
    phone.submit(frames[0]);
    phone.context.advance(100ms);
    phone.submit(frames[1]);
    phone.context.advance(500ms);
    const auto report = phone.decoder->feedback(VideoQuality::balanced);
    ASSERT_TRUE(report);
    EXPECT_NEAR(report->seconds, 1.0, 1e-6);
    EXPECT_EQ(report->received, 2);
    EXPECT_EQ(report->decoded, 2);
    EXPECT_NEAR(report->maximumGapMilliseconds, 100, 1e-6);

    // The next window's first gap counts from the last arrival of this one.
    phone.context.advance(300ms);
    phone.submit(frames[2]);
    phone.context.advance(300ms);
    const auto next = phone.decoder->feedback(VideoQuality::balanced);
    ASSERT_TRUE(next);
    EXPECT_NEAR(next->maximumGapMilliseconds, 800, 1e-6);

    // Longer than five seconds: none, but the window restarts.
    phone.context.advance(6s);
    EXPECT_FALSE(phone.decoder->feedback(VideoQuality::balanced));
    phone.context.advance(500ms);
    EXPECT_TRUE(phone.decoder->feedback(VideoQuality::balanced));
}

// A decode queue on the manual clock whose clock also moves by `step` at
// every reading taken inside one of its tasks, so each decode takes a known
// time while submissions and reports read the plain clock.
class SteppingQueue : public Executor {
  public:
    SteppingQueue(ManualContext& context, Clock::duration step)
        : inner_(context.makeExecutor()), step_(step) {}

    void post(Task task) override {
        inner_->post([this, task = std::move(task)] {
            inside_ = true;
            task();
            inside_ = false;
        });
    }
    std::unique_ptr<ScheduledTask> postAt(Clock::time_point when, Task task) override {
        return inner_->postAt(when, std::move(task));
    }
    Clock::time_point now() const override {
        if (inside_) {
            extra_ += step_;
        }
        return inner_->now() + extra_;
    }

  private:
    std::shared_ptr<Executor> inner_;
    Clock::duration step_;
    bool inside_ = false;
    mutable Clock::duration extra_{};
};

TEST(LiveVideoDecoder, FeedbackAveragesTheDecodeTime) {
    struct Case {
        std::chrono::milliseconds perDecode;
        int submitted;
        double decodeMilliseconds;
        std::int64_t decoded;
        std::int64_t dropped;
    };
    const Case cases[] = {
        {.perDecode = 4ms, .submitted = 30, .decodeMilliseconds = 4.0, .decoded = 29, .dropped = 1},
        // 116 ms over 29 decoded frames
        {.perDecode = 12ms, .submitted = 1, .decodeMilliseconds = 12.0, .decoded = 1, .dropped = 0},
    };
    // Every frame a keyframe, so a drop costs only itself.
    static const test::EncodeRun run = [] {
        H264Encoder encoder(320, 240, 2'000'000, false);
        std::vector<int> all(30);
        std::iota(all.begin(), all.end(), 0);
        return test::encodeSequence(encoder, test::Pattern::movingBoxes, 30, all, false);
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.perDecode.count() << " ms a decode");
        ManualContext context;
        // A decode is timed between two readings, so it takes one step; the
        // clock has moved two steps by its end.
        auto queue = std::make_shared<SteppingQueue>(context, c.perDecode);
        auto decoder = LiveVideoDecoder::create(context.makeExecutor(), queue);
        const Uuid generation = decoder->generation();
        int burst = std::min(c.submitted, 4); // the fourth finds three waiting
        int sent = 0;
        for (; sent < burst; ++sent) {
            decoder->submit(VideoBinary::encode(run.frames[static_cast<std::size_t>(sent)]), generation,
                            true);
        }
        context.runPending();
        for (; sent < c.submitted; ++sent) {
            decoder->submit(VideoBinary::encode(run.frames[static_cast<std::size_t>(sent)]), generation,
                            true);
            context.runPending();
        }
        context.advance(1s - 2 * c.perDecode * c.decoded);
        const auto report = decoder->feedback(VideoQuality::balanced);
        ASSERT_TRUE(report);
        EXPECT_NEAR(report->seconds, 1.0, 1e-6);
        EXPECT_EQ(report->received, c.submitted);
        EXPECT_EQ(report->decoded, c.decoded);
        EXPECT_EQ(report->dropped, c.dropped);
        EXPECT_NEAR(report->decodeMilliseconds, c.decodeMilliseconds, 1e-6);
    }
}

// Submissions from several threads race resets and feedback calls on real
// threads: the decode queue and the main thread are strands of their own.
// Afterwards, once its queue has run dry, the decoder must take a new stream
// at once, which it cannot if a backlog place was lost on the way.
TEST(LiveVideoDecoder, ConcurrentSubmissionsAndResets) {
    static const test::EncodeRun run = [] {
        H264Encoder encoder(160, 96, 2'000'000, false);
        std::vector<int> all(8);
        std::iota(all.begin(), all.end(), 0);
        return test::encodeSequence(encoder, test::Pattern::movingBoxes, 8, all, false);
    }();
    NetworkContext threads(2);
    std::shared_ptr<Executor> main = AsioExecutor::newStrand(threads.context());
    std::shared_ptr<Executor> queue = AsioExecutor::newStrand(threads.context());
    auto decoder = LiveVideoDecoder::create(main, queue);

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Uuid> delivered; // the generation of the latest picture
    std::atomic<int> inOnFrame{0};
    std::atomic<bool> overlapping{false};
    decoder->onFrame = [&](const Uuid& generation, const VideoFrame& frame, const PixelBuffer& picture) {
        if (inOnFrame.fetch_add(1) != 0) {
            overlapping = true;
        }
        EXPECT_EQ(picture.width(), frame.width);
        EXPECT_EQ(picture.height(), frame.height);
        {
            const std::lock_guard lock(mutex);
            delivered = generation;
        }
        changed.notify_all();
        inOnFrame.fetch_sub(1);
    };
    std::atomic<int> errors{0};
    decoder->onNeedsKeyframe = [](const Uuid&) {};
    decoder->onError = [&](const Uuid&, std::exception_ptr) { ++errors; };

    std::atomic<bool> stop{false};
    std::atomic<int> submitted{0};
    std::atomic<int> garbage{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i, ++submitted) {
                const Uuid generation = decoder->generation();
                if (i % 17 == t) {
                    ++garbage;
                    decoder->submit(Bytes{1, 2, 3}, generation, true);
                    continue;
                }
                const VideoFrame& frame = run.frames[static_cast<std::size_t>(i) % run.frames.size()];
                const bool binary = (i + t) % 2 == 0;
                decoder->submit(binary ? VideoBinary::encode(frame) : json::encode(frame), generation,
                                binary);
            }
        });
    }
    for (int resets = 0; resets < 500 || submitted < 3000; ++resets) {
        decoder->reset(Uuid::random());
        decoder->feedback(VideoQuality::balanced);
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& worker : workers) {
        worker.join();
    }

    // Every job of the storm has run once the queue reaches this.
    const auto drain = [](Executor& executor) {
        test::Gate drained;
        executor.post([&drained] { drained.open(); });
        return drained.wait();
    };
    ASSERT_TRUE(drain(*queue));
    const Uuid last = Uuid::random();
    decoder->reset(last);
    decoder->submit(VideoBinary::encode(run.frames[0]), last, true);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return delivered == last; }))
            << "the decoder took no new stream after the storm";
    }
    EXPECT_FALSE(overlapping.load()) << "two deliveries ran at once";
    EXPECT_LE(errors.load(), garbage.load()) << "a valid payload failed to decode";

    // Let both strands run dry before their threads go.
    EXPECT_TRUE(drain(*queue));
    EXPECT_TRUE(drain(*main));
}

} // namespace
} // namespace halvorine
