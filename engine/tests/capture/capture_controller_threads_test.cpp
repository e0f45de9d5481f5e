// The capture controller under real threads: its queues on threads of their
// own, real H.264 encoders, and frames and sound pushed from threads of the
// test while the owner lets go of it from wherever its callbacks run.
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/capture/h264_video_encoder.hpp"
#include "halvorine/engine/testing/fake_cursor_source.hpp"
#include "halvorine/engine/testing/fake_display_capture.hpp"
#include "halvorine/engine/testing/fake_system_audio_source.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

const DisplayInfo display{.id = 1, .name = "Test", .bounds = {0, 0, 64, 40}, .primary = true};

CapturedFrame frameOf(int id) {
    PixelBuffer pixels = PixelBuffer::allocate(64, 40);
    for (int y = 0; y < 40; ++y) {
        std::fill(pixels.row(y), pixels.row(y) + 64 * 4, static_cast<std::uint8_t>(id * 7));
    }
    return {pixels, {{0, 0, 64, 40}}};
}

// Waits for something the threads bring about; a hang is the test's
// timeout's to catch.
template <class Condition> void waitUntil(Condition condition) {
    while (!condition()) {
        std::this_thread::sleep_for(1ms);
    }
}

enum class LastReference { encoderThread, audioQueue, captureQueue, ownerWhileBusy };

// The owner's one reference, which a callback may take and drop.
class Slot {
  public:
    void put(std::shared_ptr<CaptureController> controller) {
        std::lock_guard lock(mutex_);
        held_ = std::move(controller);
    }
    std::shared_ptr<CaptureController> take() {
        std::lock_guard lock(mutex_);
        return std::move(held_);
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<CaptureController> held_;
};

TEST(CaptureControllerThreads, TheLastReferenceMayGoOnAnyOfItsThreadsAndNothingRunsAfterIt) {
    struct Row {
        std::string name;
        LastReference where;
    };
    const std::vector<Row> rows = {
        {"inside onFrame, on an encoder's thread", LastReference::encoderThread},
        {"inside onAudio, on the audio queue", LastReference::audioQueue},
        {"inside onError, on the capture queue", LastReference::captureQueue},
        {"on the owner's thread while frames and sound flow", LastReference::ownerWhileBusy},
    };
    for (const auto& row : rows) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(row.name + ", round " + std::to_string(round));
            auto owner = std::make_shared<ThreadExecutor>("test-owner");
            auto captureQueue = std::make_shared<ThreadExecutor>("test-capture");
            auto audioQueue = std::make_shared<ThreadExecutor>("test-audio");
            const std::weak_ptr<ThreadExecutor> weakQueues[] = {captureQueue, audioQueue};
            auto displays = std::make_shared<testing::FakeDisplayCaptureFactory>();
            auto audio = std::make_shared<testing::FakeSystemAudioSourceFactory>();
            auto cursor = std::make_shared<testing::FakeCursorSource>();
            cursor->image = CursorImage{.width = 1, .height = 1, .pixels = {255, 255, 255, 255}};

            Slot slot;
            std::atomic<bool> gone{false};
            std::atomic<int> callbacksAfter{0};
            std::promise<std::thread::id> droppedOn;
            std::mutex heldMutex;
            std::vector<CaptureController::Completion> held;
            const auto letGo = [&] {
                if (auto last = slot.take()) {
                    last.reset();
                    gone = true;
                    droppedOn.set_value(std::this_thread::get_id());
                }
            };
            const auto called = [&] {
                if (gone) {
                    ++callbacksAfter;
                }
            };

            {
                auto controller = std::make_shared<CaptureController>(
                    CaptureServices{displays, std::make_shared<H264VideoEncoderFactory>(), cursor, audio},
                    CaptureQueues{owner, std::move(captureQueue), std::move(audioQueue)});
                controller->onFrame = [&](VideoQuality, VideoFrame, CaptureController::Completion done) {
                    called();
                    {
                        // One credit stays with the owner past the end.
                        std::lock_guard lock(heldMutex);
                        if (held.empty()) {
                            held.push_back(done);
                        } else {
                            done();
                        }
                    }
                    if (row.where == LastReference::encoderThread) {
                        letGo();
                    }
                };
                controller->onAudio = [&](AudioFrame, CaptureController::Completion done) {
                    called();
                    done();
                    if (row.where == LastReference::audioQueue) {
                        letGo();
                    }
                };
                controller->onError = [&](const std::string&) {
                    called();
                    if (row.where == LastReference::captureQueue) {
                        letGo();
                    }
                };
                std::promise<std::exception_ptr> started;
                controller->start(display, {VideoQuality::balanced, VideoQuality::sharp}, 2.0,
                                  [&](std::exception_ptr error) { started.set_value(error); });
                slot.put(std::move(controller));
                ASSERT_EQ(started.get_future().get(), nullptr);
            }
            const auto capture = displays->last();
            const auto sound = audio->last();

            std::thread frames([&] {
                for (int id = 0; capture->deliver(frameOf(id)); ++id) {
                    std::this_thread::sleep_for(2ms);
                }
            });
            std::thread pieces([&] {
                const std::vector<float> samples(960 * 2, 0.1f);
                while (sound->deliver(samples)) {
                    std::this_thread::sleep_for(2ms);
                }
            });
            switch (row.where) {
            case LastReference::captureQueue:
                capture->fail("The display went away.");
                break;
            case LastReference::ownerWhileBusy:
                // Frames on their way through the encoders.
                waitUntil([&] {
                    std::lock_guard lock(heldMutex);
                    return !held.empty();
                });
                letGo();
                break;
            default:
                break;
            }
            const auto thread = droppedOn.get_future().get();
            if (row.where != LastReference::ownerWhileBusy) {
                EXPECT_NE(thread, std::this_thread::get_id());
            }

            // Whatever still held the controller's state lets go of it soon,
            // and with it go the capture, the sound and the queues' threads.
            waitUntil([&] { return capture->released(); });
            for (const auto& weak : weakQueues) {
                waitUntil([&] { return weak.expired(); });
            }
            EXPECT_FALSE(sound->running());
            frames.join();
            pieces.join();
            // A credit handed back after the end finds nothing to return to.
            for (const auto& done : held) {
                done();
            }
            EXPECT_EQ(callbacksAfter, 0);
        }
    }
}

// Real encoders that count how many are open, to see the capture close one.
class CountedEncoders : public VideoEncoderFactory {
  public:
    std::unique_ptr<VideoEncoder> create(const VideoEncoderSettings& settings,
                                         VideoEncoderCallbacks callbacks) override {
        ++opened;
        return std::make_unique<Counted>(real_.create(settings, std::move(callbacks)), closed);
    }

    std::atomic<int> opened{0};
    std::atomic<int> closed{0};

  private:
    class Counted final : public VideoEncoder {
      public:
        Counted(std::unique_ptr<VideoEncoder> real, std::atomic<int>& closed)
            : real_(std::move(real)), closed_(closed) {}
        ~Counted() override {
            real_.reset();
            ++closed_;
        }
        void encode(const PixelBuffer& picture, std::chrono::microseconds at, bool forceKeyframe) override {
            real_->encode(picture, at, forceKeyframe);
        }
        void setBitrate(int bitrate) override { real_->setBitrate(bitrate); }
        void stop() override { real_->stop(); }

      private:
        std::unique_ptr<VideoEncoder> real_;
        std::atomic<int>& closed_;
    };

    H264VideoEncoderFactory real_;
};

// Phones switching qualities while frames flow: encoders open and close on
// the capture queue while their pictures are being encoded and their frames
// are with the owner, and every quality that is watched again keeps coming.
TEST(CaptureControllerThreads, QualitiesSwitchWhileFramesFlowAndEachWatchedOneKeepsComing) {
    auto owner = std::make_shared<ThreadExecutor>("test-owner");
    auto encoders = std::make_shared<CountedEncoders>();
    auto displays = std::make_shared<testing::FakeDisplayCaptureFactory>();
    std::atomic<int> framesOf[2] = {0, 0};
    auto controller = std::make_unique<CaptureController>(
        CaptureServices{displays, encoders, std::make_shared<testing::FakeCursorSource>(), nullptr},
        CaptureQueues{owner, std::make_shared<ThreadExecutor>("test-capture"),
                      std::make_shared<ThreadExecutor>("test-audio")});
    controller->onFrame = [&](VideoQuality quality, VideoFrame, CaptureController::Completion done) {
        ++framesOf[static_cast<int>(quality)];
        // The owner hands the frame on later, from its own thread.
        owner->post(done);
    };
    std::promise<std::exception_ptr> started;
    controller->start(display, {VideoQuality::sharp}, 1.0,
                      [&](std::exception_ptr error) { started.set_value(error); });
    ASSERT_EQ(started.get_future().get(), nullptr);
    const auto capture = displays->last();
    std::thread frames([&] {
        for (int id = 0; capture->deliver(frameOf(id)); ++id) {
            std::this_thread::sleep_for(2ms);
        }
    });
    const auto moreOf = [&](std::set<VideoQuality> qualities) {
        for (const VideoQuality quality : qualities) {
            const int before = framesOf[static_cast<int>(quality)];
            waitUntil([&] { return framesOf[static_cast<int>(quality)] >= before + 3; });
        }
    };

    moreOf({VideoQuality::sharp});
    controller->setVideoQualities({VideoQuality::balanced});
    moreOf({VideoQuality::balanced});
    waitUntil([&] { return encoders->closed == 1; });
    controller->setVideoQualities({VideoQuality::sharp});
    moreOf({VideoQuality::sharp});
    for (int flip = 0; flip < 20; ++flip) {
        controller->setVideoQualities({flip % 2 == 0 ? VideoQuality::balanced : VideoQuality::sharp});
        std::this_thread::sleep_for(3ms);
    }
    controller->setVideoQualities({VideoQuality::balanced, VideoQuality::sharp});
    moreOf({VideoQuality::balanced, VideoQuality::sharp});

    std::promise<void> stopped;
    controller->stop([&] { stopped.set_value(); });
    stopped.get_future().get();
    frames.join();
    EXPECT_EQ(encoders->closed, encoders->opened) << "the stop closed the rest";
    EXPECT_GE(encoders->opened, 3);
    controller.reset();
}

} // namespace
} // namespace halvorine
