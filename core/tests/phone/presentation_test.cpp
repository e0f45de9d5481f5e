#include "halvorine/core/phone/video_presentation_clock.hpp"
#include "halvorine/core/phone/video_replay_buffer.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace halvorine {
namespace {

TEST(VideoPresentationClock, FollowsTheFrameIntervalWithinBounds) {
    VideoPresentationClock clock;
    const double t = 100;
    EXPECT_DOUBLE_EQ(clock.schedule(t), t + 0.06);
    double due = t + 0.06;
    for (int i = 1; i < 20; ++i) {
        const double arrival = t + i / 30.0;
        const double next = clock.schedule(arrival);
        EXPECT_NEAR(next, due + 1 / 30.0, 1e-9) << i;
        EXPECT_GE(next, arrival + 0.008);
        EXPECT_LE(next, arrival + 0.1);
        due = next;
    }
}

TEST(VideoPresentationClock, ClampsToTheArrivalWindow) {
    VideoPresentationClock clock;
    clock.schedule(0);
    // Bursty arrivals: the due time may not run away beyond 100 ms.
    double due = 0;
    for (int i = 1; i <= 5; ++i) {
        due = clock.schedule(0.001 * i);
    }
    EXPECT_LE(due, 0.005 + 0.1);
    // A late frame is due no earlier than 8 ms after it arrived.
    EXPECT_DOUBLE_EQ(clock.schedule(0.2), 0.2 + 0.008);
}

// The frame interval the schedule follows is measured over the twelve most
// recent arrivals and kept within 1/60...1/15 s. Each row ends with a frame
// whose due time lies well inside its 8...100 ms window, so the spacing of
// the last two due times is the interval itself.
TEST(VideoPresentationClock, MeasuresTheIntervalOverTwelveArrivalsWithinBounds) {
    struct Case {
        const char* name;
        std::vector<double> arrivals;
        double interval;
    };
    // A frame, a pause, then twelve frames 60 ms apart: while the frame before
    // the pause is remembered the interval is above 1/15 s; the thirteenth
    // arrival forgets it, leaving twelve that are 60 ms apart.
    std::vector<double> pauseThenSteady{0};
    for (int i = 0; i < 12; ++i) {
        pauseThenSteady.push_back(0.2 + 0.06 * i);
    }
    const Case cases[] = {
        {.name = "a burst faster than 60 a second counts as 60",
         .arrivals = {0, 0.001, 0.002, 0.003, 0.053},
         .interval = 1 / 60.0},
        {.name = "frames slower than 15 a second count as 15",
         .arrivals = {0, 0.2, 0.4, 0.6, 0.61},
         .interval = 1 / 15.0},
        {.name = "only the twelve most recent arrivals count", .arrivals = pauseThenSteady, .interval = 0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPresentationClock clock;
        std::vector<double> due;
        for (const double arrival : c.arrivals) {
            due.push_back(clock.schedule(arrival));
        }
        const double arrival = c.arrivals.back();
        ASSERT_GT(due.back(), arrival + VideoPresentationClock::minimumDelay + 0.001);
        ASSERT_LT(due.back(), arrival + VideoPresentationClock::maximumDelay - 0.001);
        EXPECT_NEAR(due.back() - due[due.size() - 2], c.interval, 1e-9);
    }
}

TEST(VideoPresentationClock, RestartsAfterAPauseOrWhenTimeGoesBack) {
    VideoPresentationClock clock;
    clock.schedule(10);
    clock.schedule(10 + 1 / 30.0);
    EXPECT_DOUBLE_EQ(clock.schedule(10.4), 10.4 + 0.06);
    EXPECT_DOUBLE_EQ(clock.schedule(5), 5 + 0.06);
    EXPECT_DOUBLE_EQ(clock.schedule(std::numeric_limits<double>::quiet_NaN()), 5 + 0.06);
    VideoPresentationClock fresh;
    EXPECT_EQ(fresh.schedule(std::numeric_limits<double>::infinity()), 0);
}

VideoFrame frame(bool key, std::size_t size = 10) {
    return VideoFrame{16, 16, {Bytes(2), Bytes(1)}, Bytes(size), key};
}

TEST(VideoReplayBuffer, KeepsFramesSinceTheKeyframeWithinLimits) {
    VideoReplayBuffer buffer(1000, 3);
    buffer.append(frame(false));
    EXPECT_TRUE(buffer.frames().empty()); // no keyframe yet
    buffer.append(frame(true));
    buffer.append(frame(false));
    buffer.append(frame(false));
    EXPECT_EQ(buffer.frames().size(), 3u);
    EXPECT_EQ(buffer.byteCount(), 39u);
    buffer.append(frame(false)); // over the frame limit: everything goes
    EXPECT_TRUE(buffer.frames().empty());
    buffer.append(frame(false));
    EXPECT_TRUE(buffer.frames().empty());

    VideoReplayBuffer small(50, 10);
    small.append(frame(true, 20));
    small.append(frame(false, 20)); // 23 + 23 = 46 fits
    EXPECT_EQ(small.frames().size(), 2u);
    small.append(frame(false, 2)); // 46 + 5 > 50
    EXPECT_TRUE(small.frames().empty());
    small.append(frame(true, 100)); // a keyframe too large is not kept either
    EXPECT_TRUE(small.frames().empty());
}

} // namespace
} // namespace halvorine
