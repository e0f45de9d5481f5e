// The host's capture runs over fakes: how each start ends, the count of runs
// that may still encode, and which run's frames reach the owner.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/capture/capture_runs.hpp"
#include "halvorine/engine/testing/fake_cursor_source.hpp"
#include "halvorine/engine/testing/fake_display_capture.hpp"
#include "halvorine/engine/testing/fake_system_audio_source.hpp"
#include "halvorine/engine/testing/fake_video_encoder.hpp"

#include <gtest/gtest.h>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

const DisplayInfo display{.id = 7, .name = "Test", .bounds = {0, 0, 64, 40}, .primary = true};

CapturedFrame greyFrame() {
    PixelBuffer pixels = PixelBuffer::allocate(64, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = pixels.row(y) + x * 4;
            p[0] = p[1] = p[2] = 90;
            p[3] = 255;
        }
    }
    return {pixels, {{0, 0, 64, 40}}};
}

struct Rig {
    ManualContext context;
    std::shared_ptr<Executor> engine = context.makeExecutor();
    std::shared_ptr<testing::FakeDisplayCaptureFactory> displays =
        std::make_shared<testing::FakeDisplayCaptureFactory>();
    std::shared_ptr<testing::FakeVideoEncoderFactory> encoders =
        std::make_shared<testing::FakeVideoEncoderFactory>();
    std::shared_ptr<CaptureRuns> runs =
        CaptureRuns::create(CaptureServices{displays, encoders, std::make_shared<testing::FakeCursorSource>(),
                                            std::make_shared<testing::FakeSystemAudioSourceFactory>()},
                            engine, [this](const std::string&) { return context.makeExecutor(); });
    std::vector<int> counts;
    struct Started {
        bool failed;
        bool current;
    };
    std::optional<Started> started;
    struct Frame {
        bool binary;
        bool encoded;
    };
    std::vector<Frame> frames;

    Rig() {
        runs->onCountChanged = [this](int count) { counts.push_back(count); };
        runs->onFrame = [this](VideoQuality, const VideoFrame&, const SharedBytes& encoded,
                               const SharedBytes& binary) {
            frames.push_back({!binary.empty(), !encoded.empty()});
        };
    }
    void begin() {
        runs->begin(display, {VideoQuality::sharp}, 1.0, [this](std::exception_ptr error, bool current) {
            started = Started{error != nullptr, current};
        });
    }
    // One frame captured and encoded.
    void frame() {
        ASSERT_TRUE(displays->last()->deliver(greyFrame()));
        context.advance(40ms);
        for (const auto& made : encoders->made) {
            while (made->finish()) {
            }
        }
        context.runPending();
    }
};

TEST(CaptureRuns, EachStartEndsOnceAndTheCountFollowsTheEncoders) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        std::function<void(Rig&)> afterBegin;
        bool failed;
        bool current;
        int countAfter;
        std::vector<int> counts;
    };
    const Case cases[] = {
        {"started", [](Rig&) {}, [](Rig&) {}, false, true, 1, {1}},
        {"started, then ended",
         [](Rig&) {},
         [](Rig& r) {
             r.context.runPending();
             r.runs->end();
         },
         false,
         true,
         0,
         {1, 0}},
        {"the capture refuses",
         [](Rig& r) { r.displays->failNextStart("no display"); },
         [](Rig&) {},
         true,
         true,
         0,
         {1, 0}},
        {"ended while it started", [](Rig&) {}, [](Rig& r) { r.runs->end(); }, false, false, 0, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.arrange(rig);
        rig.begin();
        EXPECT_EQ(rig.runs->count(), 1);
        EXPECT_TRUE(rig.counts.empty()) << "never inside the call";
        c.afterBegin(rig);
        rig.context.runPending();
        ASSERT_TRUE(rig.started);
        EXPECT_EQ(rig.started->failed, c.failed);
        EXPECT_EQ(rig.started->current, c.current);
        EXPECT_EQ(rig.runs->count(), c.countAfter);
        EXPECT_EQ(rig.counts, c.counts);
        if (c.countAfter == 0) {
            EXPECT_FALSE(rig.displays->last()->running());
        }
    }
}

// A start while a run is current is refused, whether that run is still
// starting or running: a second one would leave the first one's encoders
// open with nothing to end them, and the count would never come down.
TEST(CaptureRuns, OneRunAtATime) {
    for (const bool firstStarted : {false, true}) {
        SCOPED_TRACE(firstStarted ? "running" : "starting");
        Rig rig;
        rig.begin();
        if (firstStarted) {
            rig.context.runPending();
        }
        std::optional<Rig::Started> second;
        rig.runs->begin(display, {VideoQuality::sharp}, 1.0, [&](std::exception_ptr error, bool current) {
            second = Rig::Started{error != nullptr, current};
        });
        EXPECT_FALSE(second) << "never inside the call";
        rig.context.runPending();
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->failed);
        EXPECT_FALSE(second->current);
        ASSERT_TRUE(rig.started);
        EXPECT_FALSE(rig.started->failed);
        EXPECT_TRUE(rig.started->current);
        EXPECT_EQ(rig.displays->made().size(), 1u);
        EXPECT_EQ(rig.runs->count(), 1);

        rig.runs->end();
        rig.context.runPending();
        EXPECT_EQ(rig.runs->count(), 0);
        EXPECT_EQ(rig.counts, (std::vector<int>{1, 0}));
        EXPECT_FALSE(rig.displays->last()->running());
    }
}

TEST(CaptureRuns, FramesOfTheCurrentRunArePackedAndMadeJsonOnlyWhileWanted) {
    Rig rig;
    rig.begin();
    rig.context.runPending();
    rig.frame();
    const auto withJson = rig.frames.size();
    rig.runs->setLegacyVideo(false);
    rig.runs->requestKeyframe();
    rig.frame();
    ASSERT_GT(withJson, 0u);
    ASSERT_GT(rig.frames.size(), withJson);
    for (std::size_t i = 0; i < rig.frames.size(); ++i) {
        EXPECT_TRUE(rig.frames[i].binary);
        EXPECT_EQ(rig.frames[i].encoded, i < withJson) << "frame " << i;
    }

    // A frame finished after its run ended reaches nobody, and the run
    // still closes: its credit came back.
    ASSERT_TRUE(rig.displays->last()->deliver(greyFrame()));
    rig.runs->requestKeyframe();
    rig.context.advance(40ms);
    bool ended = false;
    rig.runs->end([&] { ended = true; });
    const auto handedOn = rig.frames.size();
    for (const auto& made : rig.encoders->made) {
        while (made->finish()) {
        }
    }
    rig.context.runPending();
    EXPECT_EQ(rig.frames.size(), handedOn);
    EXPECT_TRUE(ended);
    EXPECT_EQ(rig.runs->count(), 0);
}

} // namespace
} // namespace halvorine
