#include "halvorine/core/base/json.hpp"
#include "halvorine/core/video/video_frame_cadence.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/core/video/video_rate_controller.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace halvorine {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(VideoQuality, RawValuesAreExact) {
    EXPECT_EQ(fromRawValue<VideoQuality>("balanced"), VideoQuality::balanced);
    EXPECT_EQ(fromRawValue<VideoQuality>("sharp"), VideoQuality::sharp);
    for (const char* text : {"Sharp", "BALANCED", " sharp", ""}) {
        EXPECT_FALSE(fromRawValue<VideoQuality>(text)) << text;
    }
    EXPECT_EQ(json::dumpText(json::from(VideoQuality::sharp)), "\"sharp\"");
    EXPECT_EQ(allVideoQualities, (std::array{VideoQuality::balanced, VideoQuality::sharp}));
}

TEST(VideoQuality, EncodeSizesFitTheCapsWithoutRoundingUp) {
    using enum VideoQuality;
    struct Case {
        VideoQuality quality;
        double width, height;
        VideoDimensions expected;
    };
    const Case cases[] = {
        {.quality = balanced, .width = 1920, .height = 1080, .expected = {1920, 1080}},
        {.quality = balanced, .width = 2560, .height = 1600, .expected = {1728, 1080}},
        {.quality = balanced, .width = 2880, .height = 1800, .expected = {1728, 1080}},
        {.quality = balanced, .width = 3024, .height = 1964, .expected = {1662, 1080}},
        {.quality = balanced, .width = 1080, .height = 1920, .expected = {1080, 1920}},
        {.quality = balanced, .width = 1367, .height = 769, .expected = {1366, 768}},
        {.quality = balanced, .width = 1440, .height = 900, .expected = {1440, 900}},
        {.quality = sharp, .width = 5120, .height = 2880, .expected = {3840, 2160}},
        {.quality = sharp, .width = 6016, .height = 3384, .expected = {3840, 2160}},
        {.quality = sharp, .width = 3456, .height = 2234, .expected = {3340, 2160}},
        {.quality = sharp, .width = 2560, .height = 1600, .expected = {2560, 1600}},
        {.quality = sharp, .width = 2160, .height = 3840, .expected = {2160, 3840}},
        {.quality = balanced, .width = 2.5, .height = 3, .expected = {2, 2}},
        {.quality = balanced, .width = 2148, .height = 2, .expected = {1918, 2}},
        {.quality = sharp, .width = 4269, .height = 2, .expected = {3838, 2}},
        {.quality = sharp, .width = 1e300, .height = 2, .expected = {3840, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.quality) << " " << c.width << "x" << c.height);
        EXPECT_EQ(dimensions(c.quality, c.width, c.height), c.expected);
    }
    for (const VideoQuality q : allVideoQualities) {
        for (const auto& [w, h] : {std::pair{1.0, 1000.0},
                                   {1000.0, 1.9},
                                   {-1920.0, 1080.0},
                                   {inf, 1080.0},
                                   {1920.0, nan},
                                   {nan, nan},
                                   {1920.0, -inf}}) {
            EXPECT_EQ(dimensions(q, w, h), (VideoDimensions{1920, 1080}))
                << rawValue(q) << " " << w << "x" << h;
        }
    }
}

TEST(VideoQuality, BaseBitRates) {
    using enum VideoQuality;
    struct Case {
        VideoQuality quality;
        int width, height, expected;
    };
    const Case cases[] = {
        {.quality = balanced, .width = 1920, .height = 1080, .expected = 6'000'000},
        {.quality = balanced, .width = 3840, .height = 2160, .expected = 6'000'000},
        {.quality = balanced, .width = 2, .height = 2, .expected = 6'000'000},
        {.quality = sharp, .width = 1920, .height = 1080, .expected = 10'000'000},
        {.quality = sharp, .width = 1280, .height = 720, .expected = 10'000'000},
        {.quality = sharp, .width = 2560, .height = 1440, .expected = 17'777'777},
        {.quality = sharp, .width = 2560, .height = 1600, .expected = 18'000'000},
        {.quality = sharp, .width = 3840, .height = 2160, .expected = 18'000'000},
        {.quality = sharp, .width = -3840, .height = 2160, .expected = 10'000'000},
        {.quality = sharp, .width = 2304, .height = 1296, .expected = 14'400'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.quality) << " " << c.width << "x" << c.height);
        EXPECT_EQ(bitrate(c.quality, c.width, c.height), c.expected);
    }
}

TEST(ViewingPreferences, OptionalFlagsAreLeftOutAndRequiredOnesEnforced) {
    const auto prefs = json::decode<ViewingPreferences>(
        asBytes(R"({"quality":"sharp","chunkedVideo":true,"audioEnabled":false})"));
    EXPECT_EQ(prefs, (ViewingPreferences{VideoQuality::sharp, true, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(json::parse(json::encode(prefs)),
              json::parse(R"({"quality":"sharp","chunkedVideo":true,"audioEnabled":false})"));

    const ViewingPreferences full{VideoQuality::balanced, false, true, true, false};
    EXPECT_EQ(json::parse(json::encode(full)),
              json::parse(R"({"quality":"balanced","chunkedVideo":false,"audioEnabled":true,)"
                          R"("usesDefault":true,"binaryVideo":false})"));
    EXPECT_EQ(json::decode<ViewingPreferences>(json::encode(full)), full);

    for (const char* bad : {
             R"({"chunkedVideo":true,"audioEnabled":false})",
             R"({"quality":"sharp","audioEnabled":false})",
             R"({"quality":"sharp","chunkedVideo":true})",
             R"({"quality":"ultra","chunkedVideo":true,"audioEnabled":false})",
             R"({"quality":"sharp","chunkedVideo":1,"audioEnabled":false})",
             R"({"quality":"sharp","chunkedVideo":true,"audioEnabled":false,"binaryVideo":"yes"})",
         }) {
        EXPECT_THROW(json::decode<ViewingPreferences>(asBytes(bad)), json::Error) << bad;
    }
}

VideoFeedback feedback(double seconds, std::int64_t received, std::int64_t dropped = 0) {
    return VideoFeedback{VideoQuality::sharp, seconds, received, received, dropped, 4.0, 40.0};
}

TEST(VideoFeedback, ValidityBoundsAndRates) {
    struct Case {
        const char* name;
        VideoFeedback f;
        bool valid;
    };
    const auto with = [](auto edit) {
        VideoFeedback f = feedback(1, 30);
        edit(f);
        return f;
    };
    const Case cases[] = {
        {.name = "typical", .f = feedback(1, 30), .valid = true},
        {.name = "half a second", .f = with([](auto& f) { f.seconds = 0.5; }), .valid = true},
        {.name = "five seconds", .f = with([](auto& f) { f.seconds = 5; }), .valid = true},
        {.name = "0.49 s", .f = with([](auto& f) { f.seconds = 0.49; }), .valid = false},
        {.name = "5.01 s", .f = with([](auto& f) { f.seconds = 5.01; }), .valid = false},
        {.name = "NaN seconds", .f = with([](auto& f) { f.seconds = nan; }), .valid = false},
        {.name = "counts at 0 and 1000",
         .f = with([](auto& f) { f.received = 1000, f.decoded = 0, f.dropped = 1000; }),
         .valid = true},
        {.name = "1001 received", .f = with([](auto& f) { f.received = 1001; }), .valid = false},
        {.name = "-1 decoded", .f = with([](auto& f) { f.decoded = -1; }), .valid = false},
        {.name = "1001 dropped", .f = with([](auto& f) { f.dropped = 1001; }), .valid = false},
        {.name = "decode 5000 ms", .f = with([](auto& f) { f.decodeMilliseconds = 5000; }), .valid = true},
        {.name = "decode 5000.1 ms",
         .f = with([](auto& f) { f.decodeMilliseconds = 5000.1; }),
         .valid = false},
        {.name = "negative decode time",
         .f = with([](auto& f) { f.decodeMilliseconds = -0.1; }),
         .valid = false},
        {.name = "decode NaN", .f = with([](auto& f) { f.decodeMilliseconds = nan; }), .valid = false},
        {.name = "gap 30000.5 ms",
         .f = with([](auto& f) { f.maximumGapMilliseconds = 30000.5; }),
         .valid = false},
        {.name = "gap infinite", .f = with([](auto& f) { f.maximumGapMilliseconds = inf; }), .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.f.isValid(), c.valid);
    }
    const VideoFeedback f{VideoQuality::balanced, 2, 50, 45, 0, 1, 1};
    EXPECT_DOUBLE_EQ(f.receivedFPS(), 25);
    EXPECT_DOUBLE_EQ(f.decodedFPS(), 22.5);
}

TEST(VideoFeedback, JsonNeedsEveryField) {
    const VideoFeedback f{VideoQuality::balanced, 1.5, 44, 43, 1, 3.25, 120};
    EXPECT_EQ(json::decode<VideoFeedback>(json::encode(f)), f);
    const auto decoded = json::decode<VideoFeedback>(
        asBytes(R"({"quality":"sharp","seconds":1,"received":30,"decoded":29,"dropped":0,)"
                R"("decodeMilliseconds":5,"maximumGapMilliseconds":70.5})"));
    EXPECT_EQ(decoded, (VideoFeedback{VideoQuality::sharp, 1, 30, 29, 0, 5, 70.5}));
    json::Value v = json::from(f);
    for (const char* key : {"quality", "seconds", "received", "decoded", "dropped", "decodeMilliseconds",
                            "maximumGapMilliseconds"}) {
        json::Value missing = v;
        missing.erase(key);
        EXPECT_THROW(json::as<VideoFeedback>(missing), json::Error) << key;
    }
    v["received"] = 30.5;
    EXPECT_THROW(json::as<VideoFeedback>(v), json::Error);
}

TEST(VideoRateController, CutsAfterTwoBadWindowsDownToTheFloor) {
    VideoRateController rc;
    const VideoFeedback bad = feedback(1, 10);
    const double expected[] = {0.75, 0.5625, 0.421875, 0.35};
    for (const double factor : expected) {
        EXPECT_FALSE(rc.observe(30, bad));
        EXPECT_EQ(rc.badWindows(), 1);
        const auto changed = rc.observe(30, bad);
        ASSERT_TRUE(changed);
        EXPECT_DOUBLE_EQ(*changed, factor);
        EXPECT_EQ(rc.badWindows(), 0);
    }
    EXPECT_FALSE(rc.observe(30, bad));
    EXPECT_FALSE(rc.observe(30, bad)); // at the floor: counted, nothing returned
    EXPECT_DOUBLE_EQ(rc.factor(), 0.35);
}

TEST(VideoRateController, RecoversAfterTenGoodWindowsUpToOne) {
    VideoRateController rc;
    const VideoFeedback good = feedback(1, 30);
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(rc.observe(30, good));
    }
    EXPECT_FALSE(rc.observe(30, good)); // already 1.0: the tenth changes nothing
    EXPECT_EQ(rc.goodWindows(), 0);

    rc.observe(30, feedback(1, 30, 1)); // a drop makes a window bad
    ASSERT_TRUE(rc.observe(30, feedback(1, 30, 1)));
    for (int i = 0; i < 9; ++i) {
        EXPECT_FALSE(rc.observe(30, good));
    }
    const auto raised = rc.observe(30, good);
    ASSERT_TRUE(raised);
    EXPECT_DOUBLE_EQ(*raised, 0.8);
}

TEST(VideoRateController, OneWindowOfTheOtherKindRestartsTheCount) {
    VideoRateController rc;
    const VideoFeedback bad = feedback(1, 10);
    const VideoFeedback good = feedback(1, 24); // 30 × 0.8 is not above 24: good
    rc.observe(30, bad);
    rc.observe(30, good);
    EXPECT_EQ(rc.badWindows(), 0);
    EXPECT_EQ(rc.goodWindows(), 1);
    EXPECT_FALSE(rc.observe(30, bad));
    EXPECT_EQ(rc.goodWindows(), 0);
    EXPECT_DOUBLE_EQ(rc.factor(), 1.0);
}

TEST(VideoRateController, IgnoresLowOffersAndInvalidReports) {
    VideoRateController rc;
    const VideoFeedback bad = feedback(1, 1);
    rc.observe(30, bad);
    ASSERT_EQ(rc.badWindows(), 1);
    VideoFeedback invalid = bad;
    invalid.seconds = 0.49;
    for (const auto& [offered, report] : {std::pair{11.9, bad}, {nan, bad}, {inf, bad}, {30.0, invalid}}) {
        EXPECT_FALSE(rc.observe(offered, report)) << offered;
        EXPECT_EQ(rc.badWindows(), 1) << offered;
        EXPECT_EQ(rc.goodWindows(), 0) << offered;
    }
    EXPECT_TRUE(rc.observe(12, bad)); // 12 is enough
}

TEST(VideoFrameCadence, DelayUntilTheNextInterval) {
    VideoFrameCadence cadence(30);
    EXPECT_DOUBLE_EQ(cadence.interval(), 1.0 / 30);
    EXPECT_EQ(cadence.delay(100), 0);
    cadence.submitted(100);
    EXPECT_NEAR(cadence.delay(100.01), 1.0 / 30 - 0.01, 1e-9);
    EXPECT_EQ(cadence.delay(101), 0);
    EXPECT_EQ(cadence.delay(nan), 0);
    cadence.submitted(inf);
    cadence.submitted(nan);
    EXPECT_EQ(cadence.lastSubmission(), 100);
    cadence.submitted(200);
    EXPECT_DOUBLE_EQ(cadence.delay(200), 1.0 / 30);

    for (const double rate : {0.0, -5.0, nan, 0.5}) {
        EXPECT_EQ(VideoFrameCadence(rate).interval(), 1.0) << rate;
    }
}

} // namespace
} // namespace halvorine
