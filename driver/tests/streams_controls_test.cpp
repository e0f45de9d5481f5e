#include "driver_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace halvorine::driver {
namespace {

class StreamsAndControls : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        initialize();
    }

    static AudioStreamBasicDescription supported(double rate = 48000.0) {
        return {rate, fourCC("lpcm"), 9, 8, 1, 8, 2, 32, 0};
    }

    std::vector<std::uint32_t> notifiedSelectors(AudioObjectID object) {
        std::vector<std::uint32_t> out;
        for (const auto& n : host.notifications()) {
            if (n.object == object) {
                auto s = n.selectors();
                out.insert(out.end(), s.begin(), s.end());
            }
        }
        return out;
    }
};

TEST_F(StreamsAndControls, StreamsDescribeTheirDirection) {
    struct Case {
        AudioObjectID stream;
        std::uint32_t direction;
        std::uint32_t terminal;
        const char* name;
    };
    for (const Case& c : {Case{inputStreamObject, 1, fourCC("micr"), "InputStreamName"},
                          Case{outputStreamObject, 0, fourCC("spkr"), "OutputStreamName"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.stream, address("sdir")).as<std::uint32_t>(), c.direction);
        EXPECT_EQ(read(c.stream, address("term")).as<std::uint32_t>(), c.terminal);
        EXPECT_EQ(read(c.stream, address("stdv")).as<std::uint32_t>(), deviceObject);
        EXPECT_EQ(read(c.stream, address("schn")).as<std::uint32_t>(), 1u);
        EXPECT_EQ(readText(c.stream, address("lnam")), c.name);
    }
}

TEST_F(StreamsAndControls, FormatFollowsThePerformedRateAndKeepsTheReservedWord) {
    ASSERT_EQ(api().PerformDeviceConfigurationChange(driver, deviceObject, 44100, nullptr), noError);
    for (const char* selector : {"sfmt", "pft "}) {
        Read r = read(inputStreamObject, address(code(selector)), 40);
        ASSERT_EQ(r.status, noError);
        ASSERT_EQ(r.size, 40u);
        auto format = r.as<AudioStreamBasicDescription>();
        EXPECT_EQ(format.mSampleRate, 44100.0);
        EXPECT_EQ(format.mFormatID, fourCC("lpcm"));
        EXPECT_EQ(format.mFormatFlags, 9u);
        EXPECT_EQ(format.mBytesPerPacket, 8u);
        EXPECT_EQ(format.mFramesPerPacket, 1u);
        EXPECT_EQ(format.mBytesPerFrame, 8u);
        EXPECT_EQ(format.mChannelsPerFrame, 2u);
        EXPECT_EQ(format.mBitsPerChannel, 32u);
        EXPECT_EQ(format.mReserved, 0xABABABABu) << "the caller's reserved word stays as it was";
    }
    EXPECT_EQ(read(inputStreamObject, address("sfmt"), 39).status, badPropertySize);

    Read available = read(outputStreamObject, address("sfma"), 112);
    ASSERT_EQ(available.size, 112u);
    for (int i = 0; i < 2; ++i) {
        auto entry = available.as<AudioStreamRangedDescription>(i);
        EXPECT_EQ(entry.mFormat.mSampleRate, 48000.0);
        EXPECT_EQ(entry.mSampleRateRange.mMinimum, 48000.0);
        EXPECT_EQ(entry.mSampleRateRange.mMaximum, 48000.0);
    }
    EXPECT_EQ(read(outputStreamObject, address("pfta"), 111).size, 56u);
    EXPECT_EQ(read(outputStreamObject, address("pfta"), 55).size, 0u);
}

TEST_F(StreamsAndControls, FormatSetsAreCheckedInOrder) {
    auto sixteenBit = supported(96000.0);
    sixteenBit.mFormatFlags = 12;
    sixteenBit.mBitsPerChannel = 16;
    auto oneChannel = supported();
    oneChannel.mChannelsPerFrame = 1;
    auto nanRate = supported(std::numeric_limits<double>::quiet_NaN());
    struct Case {
        const char* what;
        AudioStreamBasicDescription format;
        std::uint32_t size;
        HvStatus status;
    };
    const Case cases[] = {
        {"wrong size before anything else", sixteenBit, 39, badPropertySize},
        {"fields before the rate", sixteenBit, 40, unsupportedFormat},
        {"one channel", oneChannel, 40, unsupportedFormat},
        {"unsupported rate", supported(96000.0), 40, illegalOperation},
        {"not a rate", nanRate, 40, illegalOperation},
        {"current rate", supported(48000.0), 40, noError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set(outputStreamObject, address("sfmt"), c.format, c.size), c.status);
    }
    EXPECT_TRUE(queue.tasks.empty());

    ASSERT_EQ(set(inputStreamObject, address("pft "), supported(44100.0)), noError);
    queue.runAll();
    EXPECT_EQ(host.configurationRequests(), std::vector<std::uint64_t>{44100});
    EXPECT_TRUE(host.notifications().empty());
    EXPECT_EQ(read(inputStreamObject, address("sfmt")).as<double>(), 48000.0);
}

TEST_F(StreamsAndControls, StreamActiveFlagNotifiesOnlyChanges) {
    EXPECT_EQ(set(inputStreamObject, address("sact"), std::uint32_t{7}), noError);
    EXPECT_TRUE(host.notifications().empty());
    EXPECT_EQ(set(inputStreamObject, address("sact"), std::uint32_t{0}), noError);
    EXPECT_EQ(notifiedSelectors(inputStreamObject), std::vector<std::uint32_t>{fourCC("sact")});
    EXPECT_EQ(read(inputStreamObject, address("sact")).as<std::uint32_t>(), 0u);
    EXPECT_EQ(read(outputStreamObject, address("sact")).as<std::uint32_t>(), 1u);
}

TEST_F(StreamsAndControls, VolumeSetsClampConvertAndNotify) {
    const std::vector<std::uint32_t> both{fourCC("lcsv"), fourCC("lcdv")};
    struct Case {
        const char* what;
        AudioObjectID control;
        const char* selector;
        float value;
        HvStatus status;
        float scalarAfter;
        bool notified;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"above 1 is 1, unchanged", inputVolumeObject, "lcsv", 1.5f, noError, 1.0f, false},
        {"half", inputVolumeObject, "lcsv", 0.5f, noError, 0.5f, true},
        {"not a number", inputVolumeObject, "lcsv", nan, illegalOperation, 0.5f, false},
        {"infinite decibels", inputVolumeObject, "lcdv", -inf, illegalOperation, 0.5f, false},
        {"below -96 dB is silence's scalar", outputVolumeObject, "lcdv", -120.0f, noError, 0.0f, true},
        {"0 dB", outputVolumeObject, "lcdv", 0.0f, noError, 1.0f, true},
        {"above 0 dB, unchanged", outputVolumeObject, "lcdv", 6.0f, noError, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.clearNotifications();
        auto where = address(code(c.selector));
        EXPECT_EQ(set(c.control, where, c.value), c.status);
        EXPECT_EQ(read(c.control, address("lcsv")).as<float>(), c.scalarAfter);
        EXPECT_EQ(notifiedSelectors(c.control), c.notified ? both : std::vector<std::uint32_t>{});
    }
    EXPECT_EQ(set(inputVolumeObject, address("lcsv"), 0.5, 8), badPropertySize);
}

TEST_F(StreamsAndControls, VolumeReadsInDecibelsAndGainsFollowTheScalar) {
    ASSERT_EQ(set(inputVolumeObject, address("lcsv"), 0.5f), noError);
    EXPECT_EQ(read(inputVolumeObject, address("lcdv")).as<float>(), -72.0f);
    ASSERT_EQ(set(outputVolumeObject, address("lcdv"), -120.0f), noError);
    EXPECT_EQ(read(outputVolumeObject, address("lcdv")).as<float>(), -96.0f);
    EXPECT_NEAR(gOutputGain.load(), std::pow(10.0, -4.8), 1e-9);
    EXPECT_NEAR(gInputGain.load(), std::pow(10.0, -3.6), 1e-8);

    Read range = read(inputVolumeObject, address("lcdr"), 16);
    EXPECT_EQ(range.as<double>(0), -96.0);
    EXPECT_EQ(range.as<double>(1), 0.0);
}

TEST_F(StreamsAndControls, ConversionsWorkOnTheCallersValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* selector;
        float in;
        float out;
    };
    const Case cases[] = {
        {"lcsd", 0.5f, -72.0f}, {"lcsd", 2.0f, 0.0f},  {"lcsd", -1.0f, -96.0f}, {"lcsd", nan, -96.0f},
        {"lcds", -72.0f, 0.5f}, {"lcds", 10.0f, 1.0f}, {"lcds", -500.0f, 0.0f}, {"lcds", nan, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.in));
        auto where = address(code(c.selector));
        float value = c.in;
        std::uint32_t size = 0;
        ASSERT_EQ(api().GetPropertyData(driver, outputVolumeObject, 0, &where, 0, nullptr, 4, &size, &value),
                  noError);
        EXPECT_EQ(value, c.out);
    }
    // A conversion stores nothing.
    EXPECT_EQ(read(outputVolumeObject, address("lcsv")).as<float>(), 1.0f);
}

TEST_F(StreamsAndControls, MutesStoreSwapTheMirrorAndNotify) {
    EXPECT_EQ(set(outputMuteObject, address("bcvl"), std::uint32_t{0}), noError);
    EXPECT_TRUE(host.notifications().empty());
    EXPECT_EQ(set(outputMuteObject, address("bcvl"), std::uint32_t{2}), noError);
    EXPECT_EQ(read(outputMuteObject, address("bcvl")).as<std::uint32_t>(), 1u);
    EXPECT_EQ(gOutputMuted.load(), 1);
    EXPECT_EQ(gInputMuted.load(), 0);
    EXPECT_EQ(notifiedSelectors(outputMuteObject), std::vector<std::uint32_t>{fourCC("bcvl")});
    EXPECT_EQ(set(outputMuteObject, address("bcvl"), std::uint8_t{1}), badPropertySize);
}

TEST_F(StreamsAndControls, ControlsReportClassScopeAndElement) {
    struct Case {
        AudioObjectID control;
        std::uint32_t baseClass;
        std::uint32_t objectClass;
        std::uint32_t scope;
    };
    const Case cases[] = {
        {inputVolumeObject, fourCC("levl"), fourCC("vlme"), inputScope},
        {outputMuteObject, fourCC("togl"), fourCC("mute"), outputScope},
        {inputDataSourceObject, fourCC("slct"), fourCC("dsrc"), inputScope},
        {outputDataSourceObject, fourCC("slct"), fourCC("dsrc"), outputScope},
        {playThruDestinationObject, fourCC("slct"), fourCC("dest"), playThroughScope},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(read(c.control, address("bcls")).as<std::uint32_t>(), c.baseClass);
        EXPECT_EQ(read(c.control, address("clas")).as<std::uint32_t>(), c.objectClass);
        EXPECT_EQ(read(c.control, address("cscp")).as<std::uint32_t>(), c.scope);
        EXPECT_EQ(read(c.control, address("celm")).as<std::uint32_t>(), 0u);
        EXPECT_EQ(read(c.control, address("ownd")).size, 0u);
    }
    EXPECT_EQ(read(inputMuteObject, address("lcsv")).status, unknownProperty);
}

TEST_F(StreamsAndControls, SelectorsOfferFourItemsAndStoreTheChoice) {
    Read items = read(inputDataSourceObject, address("scai"), 8);
    EXPECT_EQ(items.words(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(read(inputDataSourceObject, address("scai")).words(), (std::vector<std::uint32_t>{0, 1, 2, 3}));

    EXPECT_EQ(set(playThruDestinationObject, address("scci"), std::uint32_t{4}), illegalOperation);
    EXPECT_EQ(set(playThruDestinationObject, address("scci"), std::uint32_t{0}), noError);
    EXPECT_TRUE(host.notifications().empty());
    EXPECT_EQ(set(playThruDestinationObject, address("scci"), std::uint32_t{3}), noError);
    EXPECT_EQ(read(playThruDestinationObject, address("scci")).as<std::uint32_t>(), 3u);
    EXPECT_EQ(read(inputDataSourceObject, address("scci")).as<std::uint32_t>(), 0u);
    EXPECT_EQ(notifiedSelectors(playThruDestinationObject), std::vector<std::uint32_t>{fourCC("scci")});
}

TEST_F(StreamsAndControls, ItemNamesAreNewStringsForTheFourItems) {
    struct Case {
        std::uint32_t item;
        std::uint32_t qualifierSize;
        std::uint32_t capacity;
        HvStatus status;
        const char* name;
    };
    const Case cases[] = {
        {2, 4, 8, noError, "Data Source Item 2"}, {0, 4, 8, noError, "Data Source Item 0"},
        {4, 4, 8, illegalOperation, ""},          {2, 8, 8, badPropertySize, ""},
        {2, 4, 7, badPropertySize, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        std::uint64_t qualifier = c.item;
        Read r = read(outputDataSourceObject, address("scin"), c.capacity, &qualifier, c.qualifierSize);
        EXPECT_EQ(r.status, c.status);
        if (c.status == noError) {
            ValueRef name = ValueRef::adopt(r.as<HvValueRef>());
            EXPECT_EQ(stringOf(name.get()), c.name);
        }
    }
}

} // namespace
} // namespace halvorine::driver
