// The capture controller over fakes of its ports on the manual clock: when
// each quality encodes, what a start opens and a stop closes, the pointer
// scale, rate control and the audio backlog.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/core/video/damaged_picture_converter.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/testing/fake_cursor_source.hpp"
#include "halvorine/engine/testing/fake_display_capture.hpp"
#include "halvorine/engine/testing/fake_system_audio_source.hpp"
#include "halvorine/engine/testing/fake_video_encoder.hpp"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr VideoQuality balanced = VideoQuality::balanced;
constexpr VideoQuality sharp = VideoQuality::sharp;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Not at the desktop's origin, so that a pointer read relative to the
// display would show a mix-up of the two spaces.
const DisplayInfo smallDisplay{.id = 7, .name = "Test", .bounds = {100, 50, 64, 40}, .primary = true};

// A grey frame whose level tells which frame a submission was made from,
// whether the encoder gets it as captured or converted to 4:2:0.
CapturedFrame capturedFrame(int id, int width = 64, int height = 40) {
    PixelBuffer pixels = PixelBuffer::allocate(width, height);
    const auto level = static_cast<std::uint8_t>(id * 10);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.row(y) + x * 4;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    }
    return {pixels, {{0, 0, width, height}}};
}

// The grey level at a pixel, also of a 4:2:0 picture (limited range).
int greyAt(const PixelBuffer& picture, int x, int y) {
    if (picture.format() == PixelFormat::bgra) {
        return picture.row(y)[x * 4];
    }
    return static_cast<int>(std::lround((picture.row(y)[x] - 16) * 255.0 / 219.0));
}

int frameId(const PixelBuffer& picture) {
    return static_cast<int>(std::lround(greyAt(picture, 0, 0) / 10.0));
}

// A 2 × 2 opaque red pointer with its hot spot at its top-left corner.
CursorImage redPointer(Point at) {
    CursorImage image;
    image.width = 2;
    image.height = 2;
    for (int i = 0; i < 4; ++i) {
        image.pixels.insert(image.pixels.end(), {0, 0, 255, 255});
    }
    image.position = at;
    return image;
}

// Pixels that are not the grey of the frame's top-left corner: the pointer's.
int pointerPixels(const PixelBuffer& picture) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            count += std::abs(greyAt(picture, x, y) - greyAt(picture, 0, 0)) > 2 ? 1 : 0;
        }
    }
    return count;
}

std::string name(VideoQuality quality) {
    return quality == sharp ? "sharp" : "balanced";
}

// A controller over fakes, with an owner that records what reaches it and
// keeps the completions until the test calls them.
class CaptureRig {
  public:
    explicit CaptureRig(DisplayInfo display = smallDisplay) : display(std::move(display)) {
        cursor->image = redPointer({10, 10});
        remake();
    }

    void remake() {
        controller = std::make_unique<CaptureController>(CaptureServices{displays, encoders, cursor, audio},
                                                         CaptureQueues{owner, captureQueue, audioQueue});
        controller->onFrame = [this](VideoQuality quality, VideoFrame frame,
                                     CaptureController::Completion done) {
            frames.push_back({quality, std::move(frame), std::move(done)});
        };
        controller->onAudio = [this](AudioFrame frame, CaptureController::Completion done) {
            EXPECT_EQ(context.current(), audioQueue.get());
            sounds.push_back({std::move(frame), std::move(done)});
        };
        controller->onAudioError = [this](SystemAudioError error) {
            EXPECT_EQ(context.current(), audioQueue.get());
            ++audioErrors;
            audioError = error;
        };
        controller->onError = [this](const std::string& text) { errors.push_back(text); };
    }

    // Each waits for the operation's completion, which must come later than
    // the call and on the owner's executor.
    std::exception_ptr start(std::set<VideoQuality> qualities = {sharp}, double scale = 1.0) {
        std::optional<std::exception_ptr> outcome;
        controller->start(display, std::move(qualities), scale, [&](std::exception_ptr error) {
            EXPECT_EQ(context.current(), owner.get());
            outcome = error;
        });
        EXPECT_FALSE(outcome) << "completed inside the call";
        context.runPending();
        EXPECT_TRUE(outcome) << "never completed";
        collect();
        return outcome.value_or(nullptr);
    }
    void stop() {
        bool stopped = false;
        controller->stop([&] {
            EXPECT_EQ(context.current(), owner.get());
            stopped = true;
        });
        EXPECT_FALSE(stopped) << "completed inside the call";
        context.runPending();
        EXPECT_TRUE(stopped) << "never completed";
        collect();
    }
    std::exception_ptr setPointerScale(double scale) {
        std::optional<std::exception_ptr> outcome;
        controller->setPointerScale(scale, [&](std::exception_ptr error) {
            EXPECT_EQ(context.current(), owner.get());
            outcome = error;
        });
        EXPECT_FALSE(outcome) << "completed inside the call";
        context.runPending();
        EXPECT_TRUE(outcome) << "never completed";
        collect();
        return outcome.value_or(nullptr);
    }

    // The capture delivers a frame, in a buffer of its own that it gets
    // back when the last copy goes (see capturesHeld).
    void frame(int id) {
        ASSERT_TRUE(displays->last()->deliver(fromTheCapture(capturedFrame(id))));
        settleQueues();
    }
    CapturedFrame fromTheCapture(CapturedFrame frame) {
        const PixelBuffer storage = frame.pixels;
        ++*capturesOut_;
        frame.pixels = PixelBuffer::wrap(storage.data(), storage.width(), storage.height(), storage.stride(),
                                         [storage, out = capturesOut_] { --*out; });
        return frame;
    }
    // The capture's buffers that have not come back: it fills one while
    // another is on its way, so holding more stops the capture.
    int capturesHeld() const { return *capturesOut_; }
    void markCaptures() { log.push_back("captures held: " + std::to_string(capturesHeld())); }
    void advance(Executor::Clock::duration duration) {
        context.advance(duration);
        collect();
    }
    void qualities(std::set<VideoQuality> qualities) {
        controller->setVideoQualities(std::move(qualities));
        settleQueues();
    }
    void keyframe() {
        controller->requestKeyframe();
        settleQueues();
    }
    void mark(std::string text) { log.push_back(std::move(text)); }
    // Marks the log with the qualities whose encoders are open now, and how
    // many encoders were opened in all.
    void markEncoders() {
        std::set<std::string> open;
        for (const auto& made : encoders->made) {
            if (!made->closed()) {
                open.insert(name(made->settings().highProfile ? sharp : balanced));
            }
        }
        std::string text = "open:";
        for (const auto& quality : open) {
            text += " " + quality;
        }
        log.push_back(text + " of " + std::to_string(encoders->made.size()));
    }
    // Marks the log with the frames of a quality the owner still holds.
    void markHeld(VideoQuality quality) {
        const auto held = std::count_if(frames.begin(), frames.end(), [&](const Delivered& delivered) {
            return delivered.quality == quality && delivered.done;
        });
        log.push_back("held: " + std::to_string(held) + " " + name(quality));
    }

    // The newest encoder of a quality.
    testing::FakeVideoEncoderFactory::Encoder& encoder(VideoQuality quality) {
        for (auto made = encoders->made.rbegin(); made != encoders->made.rend(); ++made) {
            if ((*made)->settings().highProfile == (quality == sharp)) {
                return **made;
            }
        }
        throw std::logic_error("no encoder of that quality");
    }
    const PixelBuffer& lastPicture(VideoQuality quality) {
        return encoder(quality).submissions().back().picture;
    }

    // The encoder ends the oldest picture of a quality; the owner keeps the
    // frame and its completion.
    void finish(VideoQuality quality) {
        ASSERT_TRUE(encoder(quality).finish());
        settleQueues();
    }
    void drop(VideoQuality quality) {
        ASSERT_TRUE(encoder(quality).drop());
        settleQueues();
    }
    void fail(VideoQuality quality, std::int32_t status) {
        ASSERT_TRUE(encoder(quality).fail(CodecError::withStatus(status)));
        settleQueues();
    }
    // The owner is done with the oldest frame of a quality it still holds.
    void complete(VideoQuality quality) {
        for (auto& delivered : frames) {
            if (delivered.quality == quality && delivered.done) {
                std::exchange(delivered.done, nullptr)();
                settleQueues();
                return;
            }
        }
        ADD_FAILURE() << "no frame of " << name(quality) << " held";
    }
    // Encoders and owner keep up: every picture is finished and every frame
    // handed back.
    void settle() {
        for (;;) {
            bool any = false;
            for (const auto& made : encoders->made) {
                while (made->finish()) {
                    any = true;
                }
            }
            for (auto& delivered : frames) {
                if (delivered.done) {
                    std::exchange(delivered.done, nullptr)();
                    any = true;
                }
            }
            settleQueues();
            if (!any) {
                return;
            }
        }
    }

    void settleQueues() {
        context.runPending();
        collect();
    }

    // Logs every new submission as "<quality> <frame id>[ key]", those of
    // one pass balanced first, as the scheduler submits them.
    void collect() {
        for (const VideoQuality quality : {balanced, sharp}) {
            collect(quality);
        }
    }
    void collect(VideoQuality quality) {
        for (const auto& made : encoders->made) {
            if (made->settings().highProfile != (quality == sharp)) {
                continue;
            }
            std::size_t& logged = logged_[made.get()];
            const auto& submissions = made->submissions();
            for (; logged < submissions.size(); ++logged) {
                const auto& submission = submissions[logged];
                const int id = frameId(submission.picture);
                log.push_back(name(made->settings().highProfile ? sharp : balanced) + " " +
                              std::to_string(id) + (submission.forceKeyframe ? " key" : ""));
            }
        }
    }

    ManualContext context;
    std::shared_ptr<Executor> owner = context.makeExecutor();
    std::shared_ptr<Executor> captureQueue = context.makeExecutor();
    std::shared_ptr<Executor> audioQueue = context.makeExecutor();
    DisplayInfo display;
    std::shared_ptr<testing::FakeDisplayCaptureFactory> displays =
        std::make_shared<testing::FakeDisplayCaptureFactory>();
    std::shared_ptr<testing::FakeVideoEncoderFactory> encoders =
        std::make_shared<testing::FakeVideoEncoderFactory>();
    std::shared_ptr<testing::FakeCursorSource> cursor = std::make_shared<testing::FakeCursorSource>();
    std::shared_ptr<testing::FakeSystemAudioSourceFactory> audio =
        std::make_shared<testing::FakeSystemAudioSourceFactory>();
    std::unique_ptr<CaptureController> controller;

    struct Delivered {
        VideoQuality quality;
        VideoFrame frame;
        CaptureController::Completion done;
    };
    std::vector<Delivered> frames;
    std::vector<std::pair<AudioFrame, CaptureController::Completion>> sounds;
    int audioErrors = 0;
    std::optional<SystemAudioError> audioError;
    Lines errors;
    Lines log;

  private:
    std::map<const void*, std::size_t> logged_;
    std::shared_ptr<int> capturesOut_ = std::make_shared<int>(0);
};

// What an operation failed with, in a form a table can hold.
std::string describe(std::exception_ptr error) {
    if (!error) {
        return "no error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const CodecError& codec) {
        return codec.kind() == CodecError::Kind::invalidFrame
                   ? "codec: invalid frame"
                   : "codec: status " + std::to_string(codec.status());
    } catch (const DisplayCaptureError& capture) {
        return std::string("capture: ") + capture.what();
    } catch (...) {
        return "another error";
    }
}

TEST(CaptureControllerScheduling, NewestFrameOnlyPacedHeldBackAndKeyedAsAsked) {
    struct Scenario {
        std::string name;
        std::set<VideoQuality> qualities;
        std::function<void(CaptureRig&)> script;
        Lines expected;
        Lines errors = {};
    };
    const std::vector<Scenario> scenarios = {
        {"the first frame goes out at once as a keyframe; a still screen adds nothing",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.advance(1s);
         },
         {"sharp 1 key"}},
        {"frames 10 ms apart: the newest goes once the 1/30 s is over, those between never",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.advance(10ms);
             r.frame(2);
             r.advance(10ms);
             r.frame(3);
             r.advance(13ms);
             r.mark("33 ms");
             r.advance(1ms);
         },
         {"sharp 1 key", "33 ms", "sharp 3"}},
        {"two in flight: newer frames wait, with no retry, until a credit comes back",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.advance(40ms);
             r.frame(2);
             r.advance(40ms);
             r.frame(3);
             r.advance(1s);
             r.mark("held");
             r.finish(sharp);
             r.mark("the owner has it");
             r.complete(sharp);
         },
         {"sharp 1 key", "sharp 2", "held", "the owner has it", "sharp 3"}},
        {"a completion called twice hands back one credit",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.advance(40ms);
             r.frame(2);
             r.finish(sharp);
             const auto done = r.frames.back().done;
             done();
             done();
             r.advance(40ms);
             r.frame(3);
             r.advance(40ms);
             r.frame(4);
             r.advance(1s);
         },
         {"sharp 1 key", "sharp 2", "sharp 3"}},
        {"a dropped picture hands its credit back and the next one is a keyframe, after the cadence",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.advance(40ms);
             r.frame(2);
             r.drop(sharp);
             r.mark("dropped");
             r.advance(40ms);
         },
         {"sharp 1 key", "sharp 2", "dropped", "sharp 2 key"}},
        {"an encoding error hands the credit back and says so",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.advance(40ms);
             r.frame(2);
             r.advance(40ms);
             r.frame(3);
             r.fail(sharp, -22);
         },
         {"sharp 1 key", "sharp 2", "sharp 3"},
         {"Video encoding error: -22"}},
        {"a keyframe request re-encodes a still screen once per active quality",
         {balanced, sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.advance(40ms);
             r.keyframe();
             r.settle();
             r.advance(1s);
         },
         {"balanced 1 key", "sharp 1 key", "balanced 1 key", "sharp 1 key"}},
        {"a quality that joins starts with a keyframe, each time it joins; the others go on",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.advance(40ms);
             r.frame(2);
             r.settle();
             r.qualities({balanced, sharp});
             r.settle();
             r.advance(40ms);
             r.frame(3);
             r.settle();
             r.qualities({sharp});
             r.advance(40ms);
             r.frame(4);
             r.settle();
             r.qualities({balanced, sharp});
         },
         {"sharp 1 key", "sharp 2", "balanced 2 key", "balanced 3", "sharp 3", "sharp 4", "balanced 4 key"}},
        {"credits of an earlier run change nothing",
         {sharp},
         [](CaptureRig& r) {
             r.frame(1);
             r.advance(40ms);
             r.frame(2);
             r.finish(sharp);
             r.finish(sharp);
             r.stop();
             r.start({sharp});
             r.frame(11);
             r.advance(40ms);
             r.frame(12);
             r.advance(40ms);
             r.frame(13);
             r.complete(sharp);
             r.complete(sharp);
             r.mark("old credits back");
             r.finish(sharp);
             r.complete(sharp);
         },
         {"sharp 1 key", "sharp 2", "sharp 11 key", "sharp 12", "old credits back", "sharp 13"}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        CaptureRig rig;
        ASSERT_EQ(rig.start(scenario.qualities), nullptr);
        scenario.script(rig);
        EXPECT_EQ(rig.log, scenario.expected);
        EXPECT_EQ(rig.errors, scenario.errors);
    }
}

TEST(CaptureControllerStart, OpensAnEncoderPerWatchedQualityOnTheCaptureQueueAtTheDisplaysSizes) {
    struct Row {
        double width;
        double height;
        VideoEncoderSettings balanced;
        VideoEncoderSettings sharp;
    };
    const std::vector<Row> rows = {
        {3024, 1964, {1662, 1080, 6'000'000, false}, {3024, 1964, 18'000'000, true}},
        {5120, 2880, {1920, 1080, 6'000'000, false}, {3840, 2160, 18'000'000, true}},
        {1920, 1080, {1920, 1080, 6'000'000, false}, {1920, 1080, 10'000'000, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        CaptureRig rig(
            {.id = 1, .name = "Built-in", .bounds = {0, 0, row.width, row.height}, .primary = true});
        std::vector<const Executor*> openedOn;
        std::vector<const Executor*> closedOn;
        rig.encoders->onOpen = [&] { openedOn.push_back(rig.context.current()); };
        rig.encoders->onClose = [&] { closedOn.push_back(rig.context.current()); };

        ASSERT_EQ(rig.start({balanced, sharp}), nullptr);
        ASSERT_EQ(rig.encoders->made.size(), 2u);
        EXPECT_EQ(rig.encoders->made[0]->settings(), row.balanced);
        EXPECT_EQ(rig.encoders->made[1]->settings(), row.sharp);
        const auto capture = rig.displays->last();
        EXPECT_TRUE(capture->running());
        EXPECT_EQ(capture->display(), rig.display);
        EXPECT_EQ(capture->pointerSettings(), std::vector<bool>{true});
        EXPECT_TRUE(rig.audio->last()->running());

        rig.stop();
        EXPECT_TRUE(rig.encoders->made[0]->closed());
        EXPECT_TRUE(rig.encoders->made[1]->closed());
        EXPECT_FALSE(capture->running());
        EXPECT_TRUE(capture->released());
        EXPECT_FALSE(rig.audio->last()->running());
        // Opening and closing an encoder takes tens of milliseconds: never on
        // the owner's thread.
        EXPECT_EQ(openedOn, (std::vector<const Executor*>(2, rig.captureQueue.get())));
        EXPECT_EQ(closedOn, (std::vector<const Executor*>(2, rig.captureQueue.get())));
    }
}

TEST(CaptureControllerStart, AFailedStartLeavesNothingRunning) {
    struct Row {
        std::string name;
        std::function<void(CaptureRig&)> arrange;
        std::string error;
        std::size_t opened;
    };
    const std::vector<Row> rows = {
        {"the balanced encoder cannot open",
         [](CaptureRig& r) { r.encoders->failNextOpen = CodecError::withStatus(-12); }, "codec: status -12",
         0},
        {"the sharp encoder cannot open",
         [](CaptureRig& r) {
             r.encoders->onOpen = [&r] {
                 if (r.encoders->made.size() == 1) {
                     r.encoders->failNextOpen = CodecError::invalidFrame();
                 }
             };
         },
         "codec: invalid frame", 1},
        {"the capture cannot begin",
         [](CaptureRig& r) { r.displays->failNextStart("No screen to capture."); },
         "capture: No screen to capture.", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureRig rig;
        std::vector<const Executor*> closedOn;
        rig.encoders->onClose = [&] { closedOn.push_back(rig.context.current()); };
        row.arrange(rig);
        const auto error = rig.start({balanced, sharp});
        EXPECT_EQ(describe(error), row.error);
        ASSERT_EQ(rig.encoders->made.size(), row.opened);
        for (const auto& made : rig.encoders->made) {
            EXPECT_TRUE(made->closed());
        }
        EXPECT_EQ(closedOn, (std::vector<const Executor*>(row.opened, rig.captureQueue.get())));
        if (const auto capture = rig.displays->last()) {
            EXPECT_FALSE(capture->running());
            EXPECT_TRUE(capture->released());
        }
        for (const auto& sound : rig.audio->made) {
            EXPECT_FALSE(sound->running());
        }
        // Nothing runs that a pointer change could reach, and the owner's stop
        // still completes.
        EXPECT_EQ(rig.setPointerScale(2), nullptr);
        rig.stop();
    }
}

TEST(CaptureController, ChangesMadeWhileTheStartRunsApplyWhenItEnds) {
    CaptureRig rig;
    Lines completions;
    rig.controller->start(rig.display, {sharp}, 1.0, [&](std::exception_ptr error) {
        completions.push_back(error ? "start failed" : "started");
    });
    rig.controller->setVideoQualities({balanced, sharp});
    rig.controller->setPointerScale(
        2, [&](std::exception_ptr error) { completions.push_back(error ? "scale failed" : "scaled"); });
    rig.settleQueues();
    EXPECT_EQ(completions, (Lines{"started", "scaled"}));
    EXPECT_EQ(rig.displays->last()->pointerSettings(), (std::vector<bool>{true, false}));

    rig.frame(1);
    EXPECT_EQ(rig.log, (Lines{"balanced 1 key", "sharp 1 key"}));
    EXPECT_EQ(pointerPixels(rig.lastPicture(sharp)), 16) << "the pointer drawn at twice its size";

    // Quality sets that come and go within the linger open nothing more.
    rig.qualities({sharp});
    rig.qualities({balanced});
    rig.qualities({balanced, sharp});
    EXPECT_EQ(rig.encoders->made.size(), 2u);
}

// An encoder holds tens of megabytes: only the qualities some phone watches
// have one, and one nobody watches any longer closes after a linger.
TEST(CaptureControllerEncoders, OpenOnlyWhileTheirQualityIsWatched) {
    constexpr auto linger = CaptureController::idleEncoderLinger;
    const VideoFeedback bad{.quality = balanced, .seconds = 1, .received = 10, .decoded = 10};
    struct Scenario {
        std::string name;
        std::function<void(CaptureRig&)> script;
        Lines expected;
        Lines errors = {};
    };
    const std::vector<Scenario> scenarios = {
        {"sharp alone never opens balanced, whatever asks for keyframes or adapts its rate",
         [&](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.keyframe();
             r.controller->receiverFeedback(bad, 30);
             r.controller->receiverFeedback(bad, 30);
             r.settle();
             r.advance(1s);
             r.markEncoders();
         },
         {"sharp 1 key", "sharp 1 key", "open: sharp of 1"}},
        {"a switch keys the new quality at once and closes the old one after the linger",
         [&](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.advance(40ms);
             r.qualities({balanced});
             r.markEncoders();
             r.advance(linger);
             r.markEncoders();
             r.frame(2);
         },
         {"sharp 1 key", "balanced 1 key", "open: balanced sharp of 2", "open: balanced of 2", "balanced 2"}},
        {"back within the linger: nothing opens again, and it starts with a keyframe",
         [&](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.advance(40ms);
             r.qualities({balanced});
             r.settle();
             r.advance(linger / 2);
             r.qualities({sharp});
             r.settle();
             r.advance(linger / 2);
             r.markEncoders();
             r.advance(linger);
             r.markEncoders();
         },
         {"sharp 1 key", "balanced 1 key", "sharp 1 key", "open: balanced sharp of 2", "open: sharp of 2"}},
        {"back after the linger: a new encoder, keyed",
         [&](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.qualities({balanced});
             r.settle();
             r.advance(linger);
             r.qualities({sharp});
             r.markEncoders();
         },
         {"sharp 1 key", "balanced 1 key", "sharp 1 key", "open: balanced sharp of 3"}},
        {"pictures in flight at the close still reach the owner, and their credits hold the next encoder",
         [&](CaptureRig& r) {
             r.frame(1);
             r.advance(40ms);
             r.frame(2);
             r.qualities({balanced});
             r.advance(linger);
             r.markHeld(sharp);
             r.qualities({sharp});
             r.mark("reopened");
             r.complete(sharp);
         },
         {"sharp 1 key", "sharp 2", "balanced 2 key", "held: 2 sharp", "reopened", "sharp 2 key"}},
        {"an encoder that cannot open says so, and the other quality goes on",
         [&](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.advance(40ms);
             r.encoders->failNextOpen = CodecError::withStatus(-12);
             r.qualities({balanced, sharp});
             r.frame(2);
             r.markEncoders();
         },
         {"sharp 1 key", "sharp 2", "open: sharp of 1"},
         {"Video encoding error: -12"}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        CaptureRig rig;
        ASSERT_EQ(rig.start({sharp}), nullptr);
        scenario.script(rig);
        EXPECT_EQ(rig.log, scenario.expected);
        EXPECT_EQ(rig.errors, scenario.errors);
        rig.stop();
        for (const auto& made : rig.encoders->made) {
            EXPECT_TRUE(made->closed());
        }
    }
}

TEST(CaptureController, AStopRightAfterTheStartEndsTheRunOnceItHasBegun) {
    CaptureRig rig;
    Lines completions;
    rig.controller->start(rig.display, {sharp}, 1.0, [&](std::exception_ptr error) {
        completions.push_back(error ? "start failed" : "started");
    });
    rig.controller->stop([&] { completions.push_back("stopped"); });
    rig.settleQueues();
    EXPECT_EQ(completions, (Lines{"started", "stopped"}));
    EXPECT_FALSE(rig.displays->last()->running());
    for (const auto& made : rig.encoders->made) {
        EXPECT_TRUE(made->closed());
    }
}

TEST(CaptureController, RecordsNoSoundThatNoOneHears) {
    CaptureRig rig;
    rig.controller->onAudio = nullptr;
    ASSERT_EQ(rig.start(), nullptr);
    EXPECT_TRUE(rig.audio->made.empty());
}

TEST(CaptureController, AStopHandsOnWhatIsInFlightAndNothingAfter) {
    CaptureRig rig;
    ASSERT_EQ(rig.start({balanced, sharp}, 2.0), nullptr);
    rig.frame(1);
    ASSERT_EQ(rig.log, (Lines{"balanced 1 key", "sharp 1 key"}));
    const auto capture = rig.displays->last();
    const auto sound = rig.audio->last();

    rig.stop();
    ASSERT_EQ(rig.frames.size(), 2u) << "the encoders finish what they hold before the stop completes";
    EXPECT_FALSE(capture->running());
    EXPECT_FALSE(sound->running());

    const int reads = rig.cursor->reads;
    for (auto& delivered : rig.frames) {
        delivered.done();
    }
    rig.keyframe();
    rig.qualities({balanced});
    rig.controller->receiverFeedback({.quality = sharp, .seconds = 1, .received = 1, .decoded = 1}, 30);
    rig.advance(1s);
    EXPECT_EQ(rig.setPointerScale(1.0), nullptr);
    EXPECT_EQ(rig.log.size(), 2u);
    EXPECT_EQ(rig.frames.size(), 2u);
    EXPECT_EQ(rig.cursor->reads, reads) << "the pointer poll ended with the run";
    EXPECT_EQ(capture->setShowsPointerCalls(), 0);
    EXPECT_TRUE(rig.errors.empty());
}

TEST(CaptureController, DestructionEndsTheRunAndLeavesLateCallsNothingToDo) {
    CaptureRig rig;
    ASSERT_EQ(rig.start({balanced, sharp}, 2.0), nullptr);
    rig.frame(1);
    rig.finish(sharp);
    ASSERT_EQ(rig.frames.size(), 1u);
    const auto capture = rig.displays->last();
    const auto sound = rig.audio->last();
    const int reads = rig.cursor->reads;

    rig.controller.reset();
    EXPECT_FALSE(capture->running());
    EXPECT_TRUE(capture->released());
    EXPECT_FALSE(sound->running());
    for (const auto& made : rig.encoders->made) {
        EXPECT_TRUE(made->closed());
    }
    // The balanced picture still in its encoder never reaches the owner, and
    // the timers and the completion the owner held find nothing.
    rig.frames.front().done();
    rig.advance(1s);
    EXPECT_EQ(rig.frames.size(), 1u);
    EXPECT_EQ(rig.cursor->reads, reads);
}

TEST(CaptureController, ReportsACaptureThatEndsOnItsOwnOnce) {
    CaptureRig rig;
    ASSERT_EQ(rig.start(), nullptr);
    ASSERT_TRUE(rig.displays->last()->fail("The display went away."));
    rig.settleQueues();
    EXPECT_EQ(rig.errors, Lines{"The display went away."});
}

TEST(CaptureController, AQualityThatCannotScaleSkipsTheFrameAndSaysSo) {
    // Large enough that balanced is scaled down from the capture.
    CaptureRig rig({.id = 1, .name = "Large", .bounds = {0, 0, 1924, 1084}, .primary = true});
    ASSERT_EQ(rig.start({balanced, sharp}), nullptr);
    ASSERT_EQ(rig.encoder(balanced).settings().width, 1916);
    // Someone down the line holds on to every picture: the scaler's pool
    // runs dry.
    std::vector<PixelBuffer> held;
    for (int id = 1; id <= static_cast<int>(VideoPixelScaler::poolCapacity) + 1; ++id) {
        ASSERT_TRUE(rig.displays->last()->deliver(capturedFrame(id, 1924, 1084)));
        rig.settleQueues();
        held.push_back(rig.lastPicture(balanced));
        rig.settle();
        rig.advance(40ms);
    }
    EXPECT_EQ(rig.encoder(balanced).submissions().size(), VideoPixelScaler::poolCapacity);
    EXPECT_EQ(rig.encoder(sharp).submissions().size(), VideoPixelScaler::poolCapacity + 1) << "sharp goes on";
    // Every pass tries the frame again, and says so again.
    EXPECT_THAT(rig.errors,
                ::testing::AllOf(::testing::Not(::testing::IsEmpty()),
                                 ::testing::Each("Screen sharing stopped. Reconnect and try again.")));

    held.clear();
    rig.log.clear();
    ASSERT_TRUE(rig.displays->last()->deliver(capturedFrame(9, 1924, 1084)));
    rig.settleQueues();
    EXPECT_EQ(rig.log, (Lines{"balanced 9", "sharp 9"})) << "the profile was left as it was";
}

TEST(CaptureController, PointerScaleChangesWhoDrawsThePointerOnlyWhenItCrossesOne) {
    struct Row {
        std::string name;
        double from;
        double to;
        bool refused = false;
        std::vector<bool> pointerSettings;
        Lines atOnce;
        Lines afterNextFrame;
        int pointerPixels;
        bool polling;
    };
    const std::vector<Row> rows = {
        {"1 to 2: the capture stops drawing it, the held frame goes, the poll starts",
         1,
         2,
         false,
         {true, false},
         {},
         {"sharp 2 key"},
         16,
         true},
        {"2 to 3: the held frame is encoded again as a keyframe, the pointer larger",
         2,
         3,
         false,
         {false},
         {"sharp 1 key"},
         {"sharp 2"},
         36,
         true},
        {"2 to 1: the capture draws it again and the poll ends",
         2,
         1,
         false,
         {false, true},
         {},
         {"sharp 2 key"},
         0,
         false},
        {"3.5 is outside the range", 2, 3.5, false, {false}, {}, {"sharp 2"}, 16, true},
        {"NaN is no scale", 2, nan, false, {false}, {}, {"sharp 2"}, 16, true},
        {"1 to 2 refused: the scale stays, the held frame goes, keyframes follow",
         1,
         2,
         true,
         {true},
         {},
         {"sharp 2 key"},
         0,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureRig rig;
        ASSERT_EQ(rig.start({sharp}, row.from), nullptr);
        const auto capture = rig.displays->last();
        capture->refusePointerChanges(row.refused);
        rig.frame(1);
        rig.settle();
        rig.advance(40ms);
        rig.log.clear();

        const auto error = rig.setPointerScale(row.to);
        EXPECT_EQ(describe(error),
                  row.refused ? "capture: The capture refused the pointer setting." : "no error");
        EXPECT_EQ(rig.log, row.atOnce);
        EXPECT_EQ(capture->pointerSettings(), row.pointerSettings);

        rig.settle();
        rig.advance(40ms);
        rig.log.clear();
        rig.frame(2);
        EXPECT_EQ(rig.log, row.afterNextFrame);
        EXPECT_EQ(pointerPixels(rig.lastPicture(sharp)), row.pointerPixels);

        const int reads = rig.cursor->reads;
        rig.advance(100ms);
        EXPECT_EQ(rig.cursor->reads > reads, row.polling);
    }
}

TEST(CaptureController, ThePointerPollEncodesAgainOnlyWhenThePointerChanges) {
    CaptureRig rig;
    ASSERT_EQ(rig.start({balanced, sharp}, 2.0), nullptr);
    EXPECT_EQ(rig.cursor->askedAbout, rig.display.bounds) << "positions relative to the captured display";
    rig.frame(1);
    rig.settle();
    rig.advance(1s);
    EXPECT_EQ(rig.log, (Lines{"balanced 1 key", "sharp 1 key"})) << "a still pointer encodes nothing";

    rig.cursor->image = redPointer({30, 20});
    rig.advance(CaptureController::pointerPollInterval);
    EXPECT_EQ(rig.log, (Lines{"balanced 1 key", "sharp 1 key", "balanced 1", "sharp 1"}));
    const PixelBuffer& moved = rig.lastPicture(sharp);
    EXPECT_EQ(pointerPixels(moved), 16);
    EXPECT_NE(greyAt(moved, 30, 20), 10) << "drawn at the new place";
    EXPECT_EQ(greyAt(moved, 10, 10), 10) << "and no longer at the old one";

    // A pointer that keeps moving is encoded on every tick, 30 times a second.
    rig.settle();
    for (int step = 1; step <= 3; ++step) {
        rig.cursor->image = redPointer({30.0 + step, 20});
        rig.advance(CaptureController::pointerPollInterval);
        EXPECT_EQ(rig.log.size(), 4u + 2 * step) << "tick " << step;
        rig.settle();
    }
}

// Paints `rect` of a frame with a grey level.
void paint(CapturedFrame& frame, const PixelRect& rect, int level) {
    for (int y = rect.y; y < rect.maxY(); ++y) {
        for (int x = rect.x; x < rect.maxX(); ++x) {
            std::uint8_t* p = frame.pixels.row(y) + x * 4;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(level);
        }
    }
}

TEST(CaptureControllerPictures, SharpIsConvertedFromWhatChangedAlsoInFramesNoQualityTook) {
    CaptureRig rig;
    ASSERT_EQ(rig.start({sharp}), nullptr);
    const PixelRect first{4, 4, 8, 6};
    const PixelRect second{30, 20, 10, 10};
    rig.frame(1);
    rig.settle();
    rig.advance(10ms);
    // Each frame reports only what differs from the one before it; the
    // cadence holds the second back, so only the third is encoded.
    CapturedFrame changed = capturedFrame(1);
    paint(changed, first, 200);
    changed.damage = {first};
    ASSERT_TRUE(rig.displays->last()->deliver(changed));
    rig.settleQueues();
    rig.advance(10ms);
    CapturedFrame changedAgain = capturedFrame(1);
    paint(changedAgain, first, 200);
    paint(changedAgain, second, 150);
    changedAgain.damage = {second};
    ASSERT_TRUE(rig.displays->last()->deliver(changedAgain));
    rig.settleQueues();
    rig.advance(20ms);

    ASSERT_EQ(rig.encoder(sharp).submissions().size(), 2u);
    const PixelBuffer& picture = rig.lastPicture(sharp);
    EXPECT_EQ(picture.format(), PixelFormat::yuv420);
    EXPECT_EQ(greyAt(picture, 0, 0), 10);
    EXPECT_EQ(greyAt(picture, first.x + 1, first.y + 1), 200) << "the skipped frame's change is there";
    EXPECT_EQ(greyAt(picture, second.x + 1, second.y + 1), 150);
}

// The capture fills one of its two buffers while the other is on its way
// here: the controller gives a frame back as soon as sharp's picture is made
// from it, and that picture stands for it from then on. A frame is kept only
// while it has not been made into a picture, or while the pointer is drawn
// into it by the controller.
TEST(CaptureControllerPictures, TheCaptureGetsAFrameBackOnceSharpsPictureIsMadeFromIt) {
    struct Scenario {
        std::string name;
        std::set<VideoQuality> qualities;
        double pointerScale;
        std::function<void(CaptureRig&)> script;
        Lines expected;
    };
    const std::vector<Scenario> scenarios = {
        {"encoded at once; a keyframe on the still screen and a quality that joins use the picture",
         {sharp},
         1.0,
         [](CaptureRig& r) {
             r.frame(1);
             r.markCaptures();
             r.settle();
             r.advance(40ms);
             r.keyframe();
             r.qualities({balanced, sharp});
             r.markCaptures();
         },
         {"sharp 1 key", "captures held: 0", "sharp 1 key", "balanced 1 key", "captures held: 0"}},
        {"held back by the cadence: kept until the pass that encodes it",
         {balanced, sharp},
         1.0,
         [](CaptureRig& r) {
             r.frame(1);
             r.settle();
             r.advance(10ms);
             r.frame(2);
             r.markCaptures();
             r.advance(30ms);
             r.markCaptures();
         },
         {"balanced 1 key", "sharp 1 key", "captures held: 1", "balanced 2", "sharp 2", "captures held: 0"}},
        {"no credits left: the newest is kept, the one it replaced goes back",
         {sharp},
         1.0,
         [](CaptureRig& r) {
             r.frame(1);
             r.advance(40ms);
             r.frame(2);
             r.advance(40ms);
             r.frame(3);
             r.advance(40ms);
             r.frame(4);
             r.markCaptures();
             r.finish(sharp);
             r.complete(sharp);
             r.markCaptures();
         },
         {"sharp 1 key", "sharp 2", "captures held: 1", "sharp 4", "captures held: 0"}},
        {"the pointer drawn in: kept for the pointer's next move, until the next frame",
         {sharp},
         2.0,
         [](CaptureRig& r) {
             r.frame(1);
             r.markCaptures();
             r.settle();
             r.advance(40ms);
             r.frame(2);
             r.markCaptures();
             r.settle();
             r.cursor->image = redPointer({30, 20});
             r.advance(2 * CaptureController::pointerPollInterval);
             r.markCaptures();
             ASSERT_EQ(r.setPointerScale(1.0), nullptr);
             r.markCaptures();
         },
         {"sharp 1 key", "captures held: 1", "sharp 2", "captures held: 1", "sharp 2", "captures held: 1",
          "captures held: 0"}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        CaptureRig rig;
        ASSERT_EQ(rig.start(scenario.qualities, scenario.pointerScale), nullptr);
        scenario.script(rig);
        EXPECT_EQ(rig.log, scenario.expected);
        EXPECT_TRUE(rig.errors.empty());
    }
}

TEST(CaptureControllerPictures, ThePointersOldAndNewPlacesCountAsChanged) {
    CaptureRig rig;
    ASSERT_EQ(rig.start({sharp}, 2.0), nullptr);
    rig.frame(1);
    rig.settle();
    const std::vector<Point> places = {{30, 20}, {50, 4}, {12, 30}};
    for (const Point place : places) {
        rig.settle();
        rig.cursor->image = redPointer(place);
        rig.advance(CaptureController::pointerPollInterval);
    }
    ASSERT_EQ(rig.encoder(sharp).submissions().size(), places.size() + 1);
    const PixelBuffer& picture = rig.encoder(sharp).submissions().back().picture;
    EXPECT_EQ(pointerPixels(picture), 16) << "drawn once, at the last place only";
    EXPECT_NE(greyAt(picture, 12, 30), 10);
}

TEST(CaptureControllerPictures, WithEveryConvertedPictureHeldSharpTakesTheCaptureAsItIs) {
    CaptureRig rig;
    ASSERT_EQ(rig.start({sharp}), nullptr);
    std::vector<PixelBuffer> held;
    for (int id = 1; id <= static_cast<int>(DamagedPictureConverter::ringSize) + 1; ++id) {
        rig.frame(id);
        held.push_back(rig.lastPicture(sharp));
        rig.settle();
        rig.advance(40ms);
    }
    EXPECT_EQ(held.front().format(), PixelFormat::yuv420);
    EXPECT_EQ(held.back().format(), PixelFormat::bgra);
    EXPECT_EQ(frameId(held.back()), 5);
    EXPECT_TRUE(rig.errors.empty());
}

TEST(CaptureControllerPictures, BalancedIsMadeFromSharpsPictureAlsoWhenItEncodesAlone) {
    struct Row {
        std::string name;
        double width;
        double height;
        std::set<VideoQuality> active;
    };
    const std::vector<Row> rows = {
        {"both, the same size", 64, 40, {balanced, sharp}},
        {"both, scaled down", 1924, 1084, {balanced, sharp}},
        {"balanced alone, scaled down", 1924, 1084, {balanced}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int width = static_cast<int>(row.width);
        const int height = static_cast<int>(row.height);
        CaptureRig rig({.id = 1, .name = "Test", .bounds = {0, 0, row.width, row.height}, .primary = true});
        ASSERT_EQ(rig.start(row.active), nullptr);
        ASSERT_TRUE(rig.displays->last()->deliver(capturedFrame(1, width, height)));
        rig.settleQueues();
        rig.settle();
        rig.advance(40ms);
        // A frame whose damage leaves out most of what changed: balanced
        // still shows the first frame where the damage did not reach, so
        // its picture was sharp's, brought up to date, not the capture.
        CapturedFrame frame = capturedFrame(20, width, height);
        frame.damage = {{0, 0, 8, 8}};
        ASSERT_TRUE(rig.displays->last()->deliver(frame));
        rig.settleQueues();
        const PixelBuffer& balancedPicture = rig.lastPicture(balanced);
        EXPECT_NEAR(greyAt(balancedPicture, balancedPicture.width() / 2, balancedPicture.height() / 2), 10,
                    2);
        if (!row.active.contains(sharp)) {
            continue;
        }
        const PixelBuffer& sharpPicture = rig.lastPicture(sharp);
        EXPECT_EQ(greyAt(balancedPicture, balancedPicture.width() / 2, balancedPicture.height() / 2),
                  greyAt(sharpPicture, sharpPicture.width() / 2, sharpPicture.height() / 2));
        if (balancedPicture.width() == width) {
            EXPECT_TRUE(balancedPicture.isSameBuffer(sharpPicture));
        }
    }
}

TEST(CaptureController, FeedbackSetsTheBitRateFromTheBaseAndTheNewFactor) {
    const VideoFeedback bad{.quality = balanced, .seconds = 1, .received = 10, .decoded = 10};
    const VideoFeedback good{.quality = balanced, .seconds = 1, .received = 30, .decoded = 30};
    const DisplayInfo fullHD{.id = 1, .name = "Full HD", .bounds = {0, 0, 1920, 1080}, .primary = true};
    struct Row {
        std::string name;
        DisplayInfo display;
        std::set<VideoQuality> active;
        VideoQuality quality;
        std::vector<VideoFeedback> windows;
        std::vector<int> bitrates;
        // The rate its encoder was opened with.
        int opened;
    };
    const std::vector<Row> rows = {
        {"balanced at 0.75", smallDisplay, {balanced}, balanced, {bad, bad}, {4'500'000}, 6'000'000},
        {"balanced down to the lowest factor",
         smallDisplay,
         {balanced},
         balanced,
         std::vector<VideoFeedback>(8, bad),
         {4'500'000, 3'375'000, 2'531'250, 2'100'000},
         6'000'000},
        {"sharp from a base of 10,000,000",
         fullHD,
         {sharp},
         sharp,
         std::vector<VideoFeedback>(8, bad),
         {7'500'000, 5'625'000, 4'218'750, 3'500'000},
         10'000'000},
        {"no new factor, no new rate",
         smallDisplay,
         {balanced},
         balanced,
         std::vector<VideoFeedback>(5, good),
         {},
         6'000'000},
        {"an inactive quality adapts too: its encoder opens at the new rate",
         smallDisplay,
         {sharp},
         balanced,
         {bad, bad},
         {},
         4'500'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureRig rig(row.display);
        ASSERT_EQ(rig.start(row.active), nullptr);
        for (VideoFeedback window : row.windows) {
            window.quality = row.quality;
            rig.controller->receiverFeedback(window, 30);
        }
        rig.settleQueues();
        rig.qualities({balanced, sharp});
        EXPECT_EQ(rig.encoder(row.quality).bitrates(), row.bitrates);
        EXPECT_EQ(rig.encoder(row.quality).settings().bitrate, row.opened);
        EXPECT_TRUE(rig.encoder(row.quality == sharp ? balanced : sharp).bitrates().empty());
    }
}

TEST(CaptureController, AdaptedBitRateCutsTheFractionAndKeepsAFloor) {
    struct Row {
        int base;
        double factor;
        int expected;
    };
    for (const auto& row : std::vector<Row>{{6'000'000, 0.75, 4'500'000},
                                            {6'000'000, 0.35, 2'100'000},
                                            {10'000'000, 0.35, 3'500'000},
                                            {10'000'001, 0.35, 3'500'000},
                                            {5'000'000, 0.35, 2'000'000},
                                            {6'000'000, nan, 2'000'000}}) {
        EXPECT_EQ(CaptureController::adaptedBitrate(row.base, row.factor), row.expected)
            << row.base << " x " << row.factor;
    }
}

std::vector<float> samples(std::size_t frames) {
    return std::vector<float>(frames * 2, 0.25f);
}

TEST(CaptureControllerAudio, TheBacklogPassesUpTo7200FramesAndSkipsTheDroppedSequenceNumber) {
    struct Row {
        std::string name;
        std::vector<std::size_t> held;
        bool firstCompleted;
        std::size_t next;
        std::optional<std::uint64_t> sequence;
    };
    const std::vector<Row> rows = {
        {"6,000 held and 1,024 more: 7,024 pass", {4800, 1200}, false, 1024, 3},
        {"7,024 held and 1,200 more would be 8,224: dropped", {4800, 1200, 1024}, false, 1200, std::nullopt},
        {"7,024 held and 176 more make exactly 7,200: they pass", {4800, 1200, 1024}, false, 176, 4},
        {"a completion makes room again", {4800, 1200, 1024}, true, 4800, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureRig rig;
        ASSERT_EQ(rig.start(), nullptr);
        const auto source = rig.audio->last();
        for (const std::size_t frames : row.held) {
            ASSERT_TRUE(source->deliver(samples(frames)));
        }
        rig.settleQueues();
        ASSERT_EQ(rig.sounds.size(), row.held.size());
        if (row.firstCompleted) {
            rig.sounds.front().second();
        }
        ASSERT_TRUE(source->deliver(samples(row.next)));
        rig.settleQueues();
        if (row.sequence) {
            ASSERT_EQ(rig.sounds.size(), row.held.size() + 1);
            EXPECT_EQ(rig.sounds.back().first.sequence, *row.sequence);
            EXPECT_EQ(rig.sounds.back().first.frameCount(), row.next);
        } else {
            ASSERT_EQ(rig.sounds.size(), row.held.size());
            // The dropped piece's number stays used: the phones see the gap.
            rig.sounds.front().second();
            ASSERT_TRUE(source->deliver(samples(1)));
            rig.settleQueues();
            ASSERT_EQ(rig.sounds.size(), row.held.size() + 1);
            EXPECT_EQ(rig.sounds.back().first.sequence, row.held.size() + 2);
        }
        EXPECT_EQ(rig.audioErrors, 0);
    }
}

// The sound server may take its time with a new stream's first piece; the
// encoders' opening does not add to it.
TEST(CaptureControllerAudio, TheSoundStartsBeforeTheEncodersOpen) {
    CaptureRig rig;
    std::vector<bool> soundAtOpen;
    rig.encoders->onOpen = [&] {
        const auto source = rig.audio->last();
        soundAtOpen.push_back(source && source->running());
    };
    ASSERT_EQ(rig.start({balanced, sharp}), nullptr);
    EXPECT_EQ(soundAtOpen, (std::vector<bool>{true, true}));
}

// Sound nobody hears is held on its source, not ended: a phone that asks
// again hears it at once, without a new stream to wait for. A source that
// failed is over; asking again starts another.
TEST(CaptureControllerAudio, SoundNobodyHearsIsHeldAndComesBackOnTheSameSource) {
    CaptureRig rig;
    ASSERT_EQ(rig.start(), nullptr);
    const auto source = rig.audio->last();
    rig.controller->setSystemAudio(false);
    rig.context.runPending();
    EXPECT_TRUE(source->running());
    EXPECT_TRUE(source->held());
    EXPECT_FALSE(source->deliver(samples(960)));

    rig.controller->setSystemAudio(true);
    rig.context.runPending();
    EXPECT_FALSE(source->held());
    EXPECT_EQ(source->starts(), 1);
    ASSERT_TRUE(source->deliver(samples(960)));
    rig.context.runPending();
    ASSERT_EQ(rig.sounds.size(), 1u);

    ASSERT_TRUE(source->fail(SystemAudioError::streamFailed));
    rig.context.runPending();
    rig.controller->setSystemAudio(false);
    rig.controller->setSystemAudio(true);
    rig.context.runPending();
    ASSERT_EQ(rig.audio->made.size(), 2u);
    EXPECT_TRUE(rig.audio->last()->running());
    EXPECT_FALSE(source->running());
}

TEST(CaptureControllerAudio, AFailureStopsTheRunsSoundAndIsReportedOnceWithItsCause) {
    struct Row {
        std::string name;
        std::function<void(testing::FakeSystemAudioSource&)> failure;
        SystemAudioError reported;
    };
    const std::vector<Row> rows = {
        {"a piece that cannot be converted",
         [](testing::FakeSystemAudioSource& source) { source.deliver(samples(AudioFrame::maxFrames + 1)); },
         SystemAudioError::streamFailed},
        {"the source breaks",
         [](testing::FakeSystemAudioSource& source) { source.fail(SystemAudioError::streamFailed); },
         SystemAudioError::streamFailed},
        {"the sound server goes",
         [](testing::FakeSystemAudioSource& source) { source.fail(SystemAudioError::unavailable); },
         SystemAudioError::unavailable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureRig rig;
        ASSERT_EQ(rig.start(), nullptr);
        const auto source = rig.audio->last();
        ASSERT_TRUE(source->deliver(samples(480)));
        row.failure(*source);
        source->deliver(samples(AudioFrame::maxFrames + 1));
        source->deliver(samples(480));
        rig.settleQueues();
        EXPECT_EQ(rig.audioErrors, 1);
        EXPECT_EQ(rig.audioError, row.reported);
        EXPECT_EQ(rig.sounds.size(), 1u);
        EXPECT_TRUE(rig.errors.empty()) << "video goes on";
    }
}

// Our own microphone as the default output is said, and is no end: the
// sound of the output the user picks next goes to the phones.
TEST(CaptureControllerAudio, OurMicrophoneAsTheOutputIsSaidAndTheSoundThatFollowsGoesOn) {
    CaptureRig rig;
    ASSERT_EQ(rig.start(), nullptr);
    const auto source = rig.audio->last();
    ASSERT_TRUE(source->fail(SystemAudioError::ownMicrophone));
    ASSERT_TRUE(source->deliver(samples(480)));
    rig.settleQueues();
    EXPECT_EQ(rig.audioErrors, 1);
    EXPECT_EQ(rig.audioError, SystemAudioError::ownMicrophone);
    EXPECT_EQ(rig.sounds.size(), 1u);
    EXPECT_TRUE(rig.errors.empty()) << "video goes on";
}

} // namespace
} // namespace halvorine
