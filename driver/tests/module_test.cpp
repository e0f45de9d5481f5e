#include "loaded_driver.hpp"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <vector>

namespace halvorine::driver {
namespace {

constexpr std::uint32_t lcsv = HV_FOUR_CC('l', 'c', 's', 'v');
constexpr std::uint32_t bcvl = HV_FOUR_CC('b', 'c', 'v', 'l');
constexpr AudioObjectID inputVolume = 5, inputMute = 6, outputVolume = 9, outputMute = 10;

// Stereo frames with distinct, non-trivial bit patterns.
std::vector<float> tone(std::uint32_t frames, std::uint32_t seed) {
    std::vector<float> out(frames * 2);
    for (std::uint32_t i = 0; i < out.size(); ++i) {
        out[i] =
            static_cast<float>((i + seed) % 2000) / 1000.0f - 0.999f + 1e-7f * static_cast<float>(i % 13);
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Everything here goes through the built module, loaded as a host loads it.
class LoadedModule : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(plugin.device(), 0u);
        ASSERT_EQ(plugin.api().StartIO(plugin.ref(), plugin.device(), 1), kHvNoError);
    }
    void TearDown() override { plugin.api().StopIO(plugin.ref(), plugin.device(), 1); }

    std::vector<float> readBack(double time, std::uint32_t frames) {
        std::vector<float> out(frames * 2, 123.0f);
        EXPECT_EQ(plugin.read(time, out), kHvNoError);
        return out;
    }

    LoadedDriver plugin{HALVORINE_MICROPHONE_MODULE};
};

TEST_F(LoadedModule, FindsTheDeviceByItsIdentifierOnly) {
    EXPECT_EQ(plugin.device(), 3u);
    EXPECT_EQ(plugin.findDevice("app.halvorine.microphone.box"), 0u);
    EXPECT_EQ(plugin.stream(HV_FOUR_CC('i', 'n', 'p', 't')), 4u);
    EXPECT_EQ(plugin.stream(HV_FOUR_CC('o', 'u', 't', 'p')), 8u);
}

TEST_F(LoadedModule, OutputComesBackFromTheInput2048FramesLaterBitForBitAcrossTheWrap) {
    // 512-frame cycles from just before the ring's end to well past it.
    const double start = 32768.0 - 3 * 512 - 100;
    std::vector<std::vector<float>> cycles;
    for (int c = 0; c < 10; ++c) {
        cycles.push_back(tone(512, static_cast<std::uint32_t>(c * 777)));
        ASSERT_EQ(plugin.write(start + c * 512, cycles.back()), kHvNoError);
    }
    for (int c = 0; c < 10; ++c) {
        EXPECT_TRUE(sameBits(readBack(start + c * 512 + 2048, 512), cycles[static_cast<std::size_t>(c)]))
            << "cycle " << c;
    }
    // Read windows need not line up with the written cycles.
    auto straddling = readBack(start + 2048 + 300, 512);
    std::vector<float> expected(cycles[0].begin() + 600, cycles[0].end());
    expected.insert(expected.end(), cycles[1].begin(), cycles[1].begin() + 600);
    EXPECT_TRUE(sameBits(straddling, expected));
}

TEST_F(LoadedModule, EitherMuteSilencesAndTheGainsMultiply) {
    ASSERT_EQ(plugin.write(0, std::vector<float>(2, 1.0f)), kHvNoError);
    auto gain = [&] { return readBack(2048, 1)[0]; };
    for (AudioObjectID mute : {inputMute, outputMute}) {
        ASSERT_EQ(plugin.setWord(mute, bcvl, 1), kHvNoError);
        EXPECT_EQ(readBack(2048, 1), std::vector<float>(2, 0.0f)) << "mute " << mute;
        ASSERT_EQ(plugin.setWord(mute, bcvl, 0), kHvNoError);
    }
    ASSERT_EQ(plugin.setFloat(inputVolume, lcsv, 0.5f), kHvNoError);
    const float inputGain = gain();
    ASSERT_EQ(plugin.setFloat(inputVolume, lcsv, 1.0f), kHvNoError);
    ASSERT_EQ(plugin.setFloat(outputVolume, lcsv, 0.8f), kHvNoError);
    const float outputGain = gain();
    ASSERT_EQ(plugin.setFloat(inputVolume, lcsv, 0.5f), kHvNoError);
    EXPECT_LT(inputGain, 1.0f);
    EXPECT_LT(outputGain, 1.0f);
    EXPECT_EQ(gain(), inputGain * outputGain);
}

TEST_F(LoadedModule, AFrameALapOldReadsAsSilence) {
    ASSERT_EQ(plugin.write(5000, tone(1, 1)), kHvNoError);
    EXPECT_TRUE(sameBits(readBack(7048, 1), tone(1, 1)));
    // 32768 further frames, written as the host would in cycles.
    for (double t = 5001; t < 5001 + 32768; t += 4096) {
        ASSERT_EQ(plugin.write(t, tone(4096, 9)), kHvNoError);
    }
    EXPECT_EQ(readBack(7048, 1), std::vector<float>(2, 0.0f));
}

TEST_F(LoadedModule, ServesUpTo32768FramesAndRefusesMoreWithoutTouchingTheBuffer) {
    std::vector<float> largest(32768 * 2, 4.0f);
    EXPECT_EQ(plugin.read(100000, largest), kHvNoError);
    EXPECT_EQ(largest, std::vector<float>(32768 * 2, 0.0f));
    std::vector<float> tooLarge(32769 * 2, 4.0f);
    EXPECT_EQ(plugin.read(100000, tooLarge), kHvErrorIllegalOperation);
    EXPECT_EQ(tooLarge, std::vector<float>(32769 * 2, 4.0f));
    EXPECT_EQ(plugin.write(100000, tooLarge), kHvErrorIllegalOperation);
}

TEST_F(LoadedModule, IconIsFoundBesideTheModule) {
    AudioObjectPropertyAddress icon{HV_FOUR_CC('i', 'c', 'o', 'n'), HV_FOUR_CC('g', 'l', 'o', 'b'), 0};
    HvValueRef url = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(plugin.api().GetPropertyData(plugin.ref(), 3, 0, &icon, 0, nullptr, sizeof(url), &size, &url),
              kHvNoError);
    ASSERT_NE(url, nullptr);
    std::string text(url->text, url->textLength);
    HvRelease(url);
    EXPECT_EQ(text.rfind("file://", 0), 0u);
    EXPECT_NE(text.find("/app.halvorine.microphone/DeviceIcon.icns"), std::string::npos);
}

TEST_F(LoadedModule, DeferredNotificationsArriveFromTheModulesQueue) {
    AudioObjectPropertyAddress acquired{HV_FOUR_CC('b', 'x', 'o', 'n'), HV_FOUR_CC('g', 'l', 'o', 'b'), 0};
    std::uint32_t off = 0;
    ASSERT_EQ(plugin.api().SetPropertyData(plugin.ref(), 2, 0, &acquired, 0, nullptr, 4, &off), kHvNoError);
    // The plug-in's device list changes from the queue's thread.
    EXPECT_TRUE(plugin.host().waitForNotification(1, HV_FOUR_CC('d', 'e', 'v', '#')));
}

} // namespace
} // namespace halvorine::driver

namespace halvorine::driver {
namespace {

TEST(LoadedModuleLifetime, ARateChangeIsRequestedFromTheModuleAndPerformedByTheHost) {
    LoadedDriver plugin{HALVORINE_MICROPHONE_MODULE};
    AudioObjectPropertyAddress rate{HV_FOUR_CC('n', 's', 'r', 't'), HV_FOUR_CC('g', 'l', 'o', 'b'), 0};
    double requested = 44100.0;
    ASSERT_EQ(
        plugin.api().SetPropertyData(plugin.ref(), plugin.device(), 0, &rate, 0, nullptr, 8, &requested),
        kHvNoError);
    ASSERT_TRUE(plugin.host().waitForConfigurationRequests(1));
    EXPECT_EQ(plugin.host().configurationRequests(), std::vector<std::uint64_t>{44100});
    EXPECT_EQ(plugin.performRequestedChanges(), 1);

    AudioObjectPropertyAddress format{HV_FOUR_CC('s', 'f', 'm', 't'), HV_FOUR_CC('g', 'l', 'o', 'b'), 0};
    AudioStreamBasicDescription description{};
    std::uint32_t size = 0;
    ASSERT_EQ(plugin.api().GetPropertyData(plugin.ref(), 4, 0, &format, 0, nullptr, sizeof(description),
                                           &size, &description),
              kHvNoError);
    EXPECT_EQ(description.mSampleRate, 44100.0);
}

TEST(LoadedModuleLifetime, UnloadingCancelsDelayedWork) {
    std::shared_ptr<RecordingHost> host;
    {
        LoadedDriver plugin{HALVORINE_MICROPHONE_MODULE};
        host = plugin.sharedHost();
        AudioObjectPropertyAddress identify{HV_FOUR_CC('i', 'd', 'e', 'n'), HV_FOUR_CC('g', 'l', 'o', 'b'),
                                            0};
        std::uint32_t any = 1;
        ASSERT_EQ(plugin.api().SetPropertyData(plugin.ref(), 2, 0, &identify, 0, nullptr, 4, &any),
                  kHvNoError);
    }
    // Really unloaded, so its queue was torn down with it.
    EXPECT_EQ(dlopen(HALVORINE_MICROPHONE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_FALSE(host->waitForNotification(2, HV_FOUR_CC('i', 'd', 'e', 'n'), std::chrono::seconds(3)))
        << "the identify notification arrived from an unloaded module";
}

} // namespace
} // namespace halvorine::driver
