#include "loaded_driver.hpp"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

using Bytes = std::vector<std::uint8_t>;

std::uint32_t bigEndian32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// Width and height of a PNG whose chunks are all intact, from its header to
// its end, with at least one image data chunk; none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const Bytes& png) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || !std::equal(std::begin(signature), std::end(signature), png.begin())) {
        return std::nullopt;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    bool imageData = false;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian32(png, at);
        if (length > png.size() - at - 12) {
            return std::nullopt;
        }
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (crc32(png.data() + at + 4, length + 4) != bigEndian32(png, at + 8 + length)) {
            return std::nullopt;
        }
        if (at == 8) {
            // Eight-bit colour, possibly with alpha, neither interlaced nor
            // of an unknown method.
            if (type != "IHDR" || length != 13 || png[at + 16] != 8 ||
                (png[at + 17] != 2 && png[at + 17] != 6) || png[at + 18] != 0 || png[at + 19] != 0 ||
                png[at + 20] > 1) {
                return std::nullopt;
            }
            size = std::pair{bigEndian32(png, at + 8), bigEndian32(png, at + 12)};
        }
        imageData = imageData || type == "IDAT";
        if (type == "IEND") {
            return imageData && at + 12 == png.size() ? size : std::nullopt;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

// The local path a file URL names.
std::string pathOf(const std::string& url) {
    std::string path;
    for (std::size_t i = 7; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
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
    ASSERT_EQ(text.rfind("file://", 0), 0u);
    EXPECT_NE(text.find("/app.halvorine.microphone/DeviceIcon.icns"), std::string::npos);

    // What the URL names is a well-formed container of intact PNG images,
    // each of the size its entry type promises.
    std::ifstream file(pathOf(text), std::ios::binary);
    ASSERT_TRUE(file) << text;
    const Bytes icns{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    EXPECT_EQ(bigEndian32(icns, 4), icns.size());
    const std::map<std::string, std::uint32_t> pixelSizes{{"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
    int images = 0;
    for (std::size_t at = 8; at < icns.size();) {
        ASSERT_LE(at + 8, icns.size()) << "entry header at " << at;
        const std::string type(icns.begin() + static_cast<std::ptrdiff_t>(at),
                               icns.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t length = bigEndian32(icns, at + 4);
        ASSERT_GE(length, 8u) << type;
        ASSERT_LE(at + length, icns.size()) << type;
        if (auto expected = pixelSizes.find(type); expected != pixelSizes.end()) {
            SCOPED_TRACE(type);
            const Bytes data(icns.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             icns.begin() + static_cast<std::ptrdiff_t>(at + length));
            auto png = pngSize(data);
            ASSERT_TRUE(png.has_value());
            EXPECT_EQ(*png, (std::pair{expected->second, expected->second}));
            ++images;
        }
        at += length;
    }
    EXPECT_GE(images, 1);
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
