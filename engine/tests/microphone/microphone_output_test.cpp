// The microphone output over a fake device on the manual clock: which frames
// it admits and plays, when the output starts, how the backlog and the
// buffers bound the delay, and that reports of a torn-down output change
// nothing.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/microphone/microphone_output.hpp"
#include "halvorine/engine/testing/fake_microphone_playback.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::FakeMicrophonePlayback;

// `frames` stereo frames whose every sample is `value`.
AudioFrame frame(std::uint64_t sequence, std::size_t frames, std::int16_t value = 1000) {
    AudioFrame f{.sequence = sequence, .pcm = {}};
    const auto bits = static_cast<std::uint16_t>(value);
    for (std::size_t i = 0; i < frames * 2; ++i) {
        f.pcm.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        f.pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return f;
}

// `count` frames of `frames` frames each, numbered from `first` on.
std::vector<AudioFrame> framesOf(std::uint64_t first, std::size_t count, std::size_t frames) {
    std::vector<AudioFrame> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(frame(first + i, frames));
    }
    return out;
}

struct OutputRig {
    ManualContext context;
    std::shared_ptr<Executor> queue = context.makeExecutor();
    std::shared_ptr<FakeMicrophonePlayback> device = installed();
    std::shared_ptr<MicrophoneOutput> output = MicrophoneOutput::create(device, queue);

    static std::shared_ptr<FakeMicrophonePlayback> installed() {
        auto device = std::make_shared<FakeMicrophonePlayback>();
        device->present = true;
        return device;
    }

    // Hands frames over one at a time, each run to its end, as a phone
    // sending in real time would.
    void send(const std::vector<AudioFrame>& frames) {
        for (const AudioFrame& f : frames) {
            output->receive(f);
            context.runPending();
        }
    }
    void activate(bool on) {
        output->setActive(on);
        context.runPending();
    }
    // Frame counts of what reached the device, in order, over every output.
    std::vector<std::size_t> played() const {
        std::vector<std::size_t> counts;
        for (const auto& buffer : device->allEnqueued()) {
            counts.push_back(buffer.samples.size() / 2);
        }
        return counts;
    }
};

TEST(MicrophoneOutput, AdmitsFramesByStateSequenceAndBacklog) {
    struct Step {
        std::vector<AudioFrame> frames;
        // Frame counts enqueued by this step.
        std::vector<std::size_t> enqueued;
        bool startedAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {.name = "480 frames do not start the output; 960 queued do",
         .steps = {{{frame(1, 480)}, {480}, false}, {{frame(2, 480)}, {480}, true}}},
        {.name = "one frame of 960 starts it at once", .steps = {{{frame(1, 960)}, {960}, true}}},
        {.name = "with 7000 queued, 480 frames are dropped and 200 accepted",
         .steps = {{{frame(1, 4800), frame(2, 2200)}, {4800, 2200}, true},
                   {{frame(3, 480)}, {}, true},
                   {{frame(4, 200)}, {200}, true}}},
        {.name = "a number equal to or below the last is dropped, a gap is accepted",
         .steps = {{{frame(5, 480), frame(5, 480), frame(4, 480), frame(9, 480)}, {480, 480}, true}}},
        {.name = "invalid frames are dropped: empty, part of a frame, too long",
         .steps = {{{frame(1, 0), AudioFrame{.sequence = 2, .pcm = Bytes(6)}, frame(3, 4801)}, {}, false},
                   // None of them took a sequence number.
                   {{frame(1, 960)}, {960}, true}}},
        {.name = "the largest sequence number is taken, and nothing after it",
         .steps = {{{frame(std::numeric_limits<std::uint64_t>::max(), 960), frame(0, 960)}, {960}, true}}},
        {.name = "sixteen pieces waiting: the seventeenth frame is dropped",
         .steps = {{framesOf(1, 16, 50), std::vector<std::size_t>(16, 50), false},
                   {{frame(17, 50)}, {}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRig rig;
        rig.activate(true);
        std::size_t seen = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            rig.send(step.frames);
            const auto played = rig.played();
            EXPECT_EQ(
                std::vector<std::size_t>(played.begin() + static_cast<std::ptrdiff_t>(seen), played.end()),
                step.enqueued);
            seen = played.size();
            ASSERT_NE(rig.device->current(), nullptr);
            EXPECT_EQ(rig.device->current()->started, step.startedAfter);
        }
    }
}

TEST(MicrophoneOutput, SwitchingOffAndOnBuildsAFreshOutputAndForgetsTheSequence) {
    OutputRig rig;
    rig.send({frame(1, 960)});
    EXPECT_EQ(rig.device->opens, 0) << "nothing is built while the microphone is off";
    EXPECT_TRUE(rig.played().empty());

    rig.activate(true);
    rig.send({frame(7, 960)});
    auto* first = rig.device->current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->started);

    rig.activate(false);
    EXPECT_TRUE(rig.device->outputs[0]->closed);
    rig.send({frame(8, 960)});
    EXPECT_EQ(rig.played(), std::vector<std::size_t>{960});

    rig.activate(true);
    rig.send({frame(0, 480)});
    ASSERT_EQ(rig.device->outputs.size(), 2u);
    EXPECT_EQ(rig.played(), (std::vector<std::size_t>{960, 480}));
    EXPECT_FALSE(rig.device->current()->started) << "a new output starts from an empty backlog";

    // Switching on again while on rebuilds as well.
    rig.activate(true);
    EXPECT_EQ(rig.device->outputs.size(), 3u);
    EXPECT_TRUE(rig.device->outputs[1]->closed);
}

// What a late engine thread held back comes at once: the backlog's worth of
// the phone's 10 ms frames is taken whole; one more while they all wait is
// dropped at once.
TEST(MicrophoneOutput, ABurstOfTheBacklogsWorthOfFramesIsTakenWhole) {
    OutputRig rig;
    rig.activate(true);
    constexpr std::uint64_t burst = MicrophoneOutput::backlogLimit / 480;
    for (std::uint64_t sequence = 1; sequence <= burst + 1; ++sequence) {
        rig.output->receive(frame(sequence, 50));
    }
    rig.context.runPending();
    EXPECT_EQ(rig.played(), std::vector<std::size_t>(burst, 50));
    // Those that ran gave their places back: the next frame is taken (into
    // the last free buffer).
    rig.output->receive(frame(burst + 2, 50));
    rig.context.runPending();
    EXPECT_EQ(rig.played().size(), burst + 1);
}

// A busy sound server says late what it played, while it goes on playing:
// the phone's 10 ms frames, one every 10 ms, are all taken as long as the
// reports come within the reckoning's 300 ms, whatever their delay. A device
// that stops reporting altogether still fills the backlog: 300 ms reckoned
// played, plus the backlog's 150 ms.
TEST(MicrophoneOutput, ReportsThatComeLateDropNothingThatPlayed) {
    struct Case {
        const char* name;
        // Every so many frames the device reports all it was given; 0:
        // never.
        std::size_t reportEvery;
        std::size_t taken;
    };
    const Case cases[] = {
        {.name = "reports at once", .reportEvery = 1, .taken = 100},
        {.name = "reports 150 ms late", .reportEvery = 15, .taken = 100},
        {.name = "reports 290 ms late", .reportEvery = 29, .taken = 100},
        {.name = "no reports", .reportEvery = 0, .taken = 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRig rig;
        rig.activate(true);
        for (std::uint64_t sequence = 1; sequence <= 100; ++sequence) {
            rig.send({frame(sequence, 480)});
            rig.context.advance(10ms);
            if (c.reportEvery != 0 && sequence % c.reportEvery == 0) {
                ASSERT_NE(rig.device->current(), nullptr);
                ASSERT_TRUE(rig.device->play(rig.device->current()->queued.size()));
                rig.context.runPending();
            }
        }
        EXPECT_EQ(rig.played().size(), c.taken);
    }
}

TEST(MicrophoneOutput, ConvertsEachSampleBy1Over32768IntoOneBuffer) {
    OutputRig rig;
    rig.activate(true);
    AudioFrame f{.sequence = 1, .pcm = {}};
    const std::int16_t values[] = {-32768, 32767, 0, -1, 16384, 1};
    for (std::int16_t value : values) {
        const auto bits = static_cast<std::uint16_t>(value);
        f.pcm.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        f.pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    rig.send({f});
    // The largest frame, 19200 bytes, fills one buffer: 4800 stereo frames.
    rig.send({frame(2, 4800, -32768)});
    const auto buffers = rig.device->allEnqueued();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].samples, (std::vector<float>{-1.0F, 32767.0F / 32768.0F, 0.0F, -1.0F / 32768.0F,
                                                      0.5F, 1.0F / 32768.0F}));
    EXPECT_NEAR(buffers[0].samples[1], 0.999969, 1e-6);
    EXPECT_EQ(buffers[1].samples, std::vector<float>(9600, -1.0F));
    EXPECT_NE(buffers[0].buffer, buffers[1].buffer);
}

TEST(MicrophoneOutput, PlayedBuffersMakeRoomAgain) {
    OutputRig rig;
    rig.activate(true);
    rig.send({frame(1, 4800), frame(2, 2200), frame(3, 480)});
    EXPECT_EQ(rig.played(), (std::vector<std::size_t>{4800, 2200}));
    ASSERT_TRUE(rig.device->play(1));
    rig.context.runPending();
    rig.send({frame(4, 4800)});
    EXPECT_EQ(rig.played(), (std::vector<std::size_t>{4800, 2200, 4800}));

    // An emptied backlog keeps the output running: it plays silence until
    // more comes, and a single small frame is played without a new start.
    ASSERT_TRUE(rig.device->play(2));
    rig.context.runPending();
    rig.send({frame(5, 100)});
    EXPECT_EQ(rig.played().back(), 100u);
    EXPECT_EQ(rig.device->outputs.size(), 1u);
    EXPECT_TRUE(rig.device->current()->started);
}

TEST(MicrophoneOutput, ReportsOfATornDownOutputChangeNothing) {
    OutputRig rig;
    rig.activate(true);
    rig.send({frame(1, 4800), frame(2, 2200)});
    auto old = rig.device->outputs[0];
    rig.activate(false);
    rig.activate(true);
    rig.send({frame(1, 4800), frame(2, 2200)});
    ASSERT_EQ(rig.device->outputs.size(), 2u);

    // The old output's reports, coming late from its thread, would free
    // the new output's backlog if they counted.
    for (const auto& buffer : old->enqueued) {
        old->events.played(buffer.buffer);
    }
    old->events.failed();
    rig.context.runPending();
    EXPECT_FALSE(rig.device->outputs[1]->closed);
    rig.send({frame(3, 480)});
    EXPECT_EQ(rig.device->outputs[1]->enqueued.size(), 2u) << "still 7000 queued: 480 more are dropped";
}

TEST(MicrophoneOutput, RefusalsLeaveItToALaterFrame) {
    struct Case {
        const char* name;
        std::function<void(FakeMicrophonePlayback&, bool refuse)> set;
        // Frames played while refused.
        std::size_t playedWhileRefused;
        // Outputs built when the refusal has gone and a frame follows.
        std::size_t outputsAfter;
    };
    const Case cases[] = {
        {.name = "the device refuses the output",
         .set = [](FakeMicrophonePlayback& d, bool r) { d.refuseOpen = r; },
         .playedWhileRefused = 0,
         .outputsAfter = 1},
        {.name = "the output refuses the buffer",
         .set = [](FakeMicrophonePlayback& d, bool r) { d.refuseEnqueue = r; },
         .playedWhileRefused = 0,
         .outputsAfter = 1},
        // A start that fails tears the output down; the next frame builds one.
        {.name = "the output does not start",
         .set = [](FakeMicrophonePlayback& d, bool r) { d.refuseStart = r; },
         .playedWhileRefused = 1,
         .outputsAfter = 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRig rig;
        c.set(*rig.device, true);
        rig.activate(true);
        rig.send({frame(1, 960)});
        EXPECT_EQ(rig.played().size(), c.playedWhileRefused);
        c.set(*rig.device, false);
        rig.context.advance(MicrophoneOutput::retryInterval);
        rig.send({frame(2, 960)});
        EXPECT_EQ(rig.device->outputs.size(), c.outputsAfter);
        ASSERT_NE(rig.device->current(), nullptr);
        EXPECT_TRUE(rig.device->current()->started);
        EXPECT_EQ(rig.played().back(), 960u);
    }
}

TEST(MicrophoneOutput, LooksForAMissingDeviceAtMostOnceASecond) {
    OutputRig rig;
    rig.device->present = false;
    rig.activate(true);
    EXPECT_EQ(rig.device->opens, 1);
    // A second of frames from the phone, fifty a second.
    for (std::uint64_t sequence = 1; sequence <= 50; ++sequence) {
        rig.send({frame(sequence, 960)});
        rig.context.advance(19ms);
    }
    EXPECT_EQ(rig.device->opens, 1);
    EXPECT_TRUE(rig.played().empty());

    // The driver is installed; the first frame a second after the last look
    // builds the output.
    rig.device->present = true;
    rig.context.advance(50ms);
    rig.send({frame(51, 960)});
    EXPECT_EQ(rig.device->opens, 2);
    EXPECT_EQ(rig.played(), std::vector<std::size_t>{960});
}

TEST(MicrophoneOutput, AnOutputWhoseDeviceGoesIsTornDownAndLookedForAgain) {
    OutputRig rig;
    rig.activate(true);
    rig.send({frame(1, 960)});
    ASSERT_TRUE(rig.device->current()->started);

    rig.device->present = false;
    ASSERT_TRUE(rig.device->fail());
    rig.context.runPending();
    EXPECT_TRUE(rig.device->outputs[0]->closed);
    rig.send({frame(2, 960), frame(3, 960)});
    EXPECT_EQ(rig.device->opens, 2) << "one look, then a second's rest";

    rig.device->present = true;
    rig.context.advance(MicrophoneOutput::retryInterval);
    rig.send({frame(4, 960)});
    EXPECT_EQ(rig.device->outputs.size(), 2u);
    EXPECT_EQ(rig.played(), (std::vector<std::size_t>{960, 960}));
}

} // namespace
} // namespace halvorine
