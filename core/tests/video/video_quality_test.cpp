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
        {balanced, 1920, 1080, {1920, 1080}}, {balanced, 2560, 1600, {1728, 1080}},
        {balanced, 2880, 1800, {1728, 1080}}, {balanced, 3024, 1964, {1662, 1080}},
        {balanced, 1080, 1920, {1080, 1920}}, {balanced, 1367, 769, {1366, 768}},
        {balanced, 1440, 900, {1440, 900}},   {sharp, 5120, 2880, {3840, 2160}},
        {sharp, 6016, 3384, {3840, 2160}},    {sharp, 3456, 2234, {3340, 2160}},
        {sharp, 2560, 1600, {2560, 1600}},    {sharp, 2160, 3840, {2160, 3840}},
        {balanced, 2.5, 3, {2, 2}},           {balanced, 2148, 2, {1918, 2}},
        {sharp, 4269, 2, {3838, 2}},          {sharp, 1e300, 2, {3840, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dimensions(c.quality, c.width, c.height), c.expected)
            << rawValue(c.quality) << " " << c.width << "x" << c.height;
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
        {balanced, 1920, 1080, 6'000'000}, {balanced, 3840, 2160, 6'000'000},
        {balanced, 2, 2, 6'000'000},       {sharp, 1920, 1080, 10'000'000},
        {sharp, 1280, 720, 10'000'000},    {sharp, 2560, 1440, 17'777'777},
        {sharp, 2560, 1600, 18'000'000},   {sharp, 3840, 2160, 18'000'000},
        {sharp, -3840, 2160, 10'000'000},  {sharp, 2304, 1296, 14'400'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bitrate(c.quality, c.width, c.height), c.expected) << c.width << "x" << c.height;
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
        {"typical", feedback(1, 30), true},
        {"half a second", with([](auto& f) { f.seconds = 0.5; }), true},
        {"five seconds", with([](auto& f) { f.seconds = 5; }), true},
        {"0.49 s", with([](auto& f) { f.seconds = 0.49; }), false},
        {"5.01 s", with([](auto& f) { f.seconds = 5.01; }), false},
        {"NaN seconds", with([](auto& f) { f.seconds = nan; }), false},
        {"counts at 0 and 1000", with([](auto& f) { f.received = 1000, f.decoded = 0, f.dropped = 1000; }),
         true},
        {"1001 received", with([](auto& f) { f.received = 1001; }), false},
        {"-1 decoded", with([](auto& f) { f.decoded = -1; }), false},
        {"1001 dropped", with([](auto& f) { f.dropped = 1001; }), false},
        {"decode 5000 ms", with([](auto& f) { f.decodeMilliseconds = 5000; }), true},
        {"decode 5000.1 ms", with([](auto& f) { f.decodeMilliseconds = 5000.1; }), false},
        {"negative decode time", with([](auto& f) { f.decodeMilliseconds = -0.1; }), false},
        {"decode NaN", with([](auto& f) { f.decodeMilliseconds = nan; }), false},
        {"gap 30000.5 ms", with([](auto& f) { f.maximumGapMilliseconds = 30000.5; }), false},
        {"gap infinite", with([](auto& f) { f.maximumGapMilliseconds = inf; }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.f.isValid(), c.valid) << c.name;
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
