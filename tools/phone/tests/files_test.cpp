// What the command-line phone keeps and writes on disk: its state file with
// the credential, the WAV recordings both ways, the PNG picture and the
// input scripts it replays.
#include "halvorine/core/audio/audio_frame.hpp"
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "input_script.hpp"
#include "media_files.hpp"
#include "microphone_source.hpp"
#include "phone_state.hpp"
#include "phone_test_support.hpp"
#include "tool_error.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace halvorine::phone {
namespace {

using testing::ScratchFolder;

// Distinct, position-dependent bytes, so a misplaced copy shows.
Bytes pattern(std::size_t size, std::uint8_t seed = 0) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return out;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The FileError text of `f`, or a test failure when it throws none.
template <class F> std::string fileError(F&& f) {
    try {
        f();
    } catch (const FileError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no FileError";
    return {};
}

PhoneState pairedState() {
    PhoneState state = PhoneState::fresh("Test Phone");
    RegisteredMac host(::halvorine::testing::uuid("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C"), "Studio",
                       "studio.local",
                       DeviceCredential(state.deviceID, "Test Phone", Pairing::generateCode(), 1000));
    host.localAddress = "192.168.1.20";
    state.host = host;
    return state;
}

TEST(PhoneStateFile, SavesForItsOwnerOnlyAndReadsBackWhatItSaved) {
    ScratchFolder folder;
    const std::string path = folder.file("phone.json");
    EXPECT_EQ(PhoneState::loadIfPresent(path), std::nullopt);

    // An older file others could read is replaced, not rewritten in place.
    testing::writeText(path, "old");
    ::chmod(path.c_str(), 0644);
    const PhoneState state = pairedState();
    state.save(path);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(PhoneState::load(path), state);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"phone.json"}) << "no temporary file left behind";

    const auto text = json::parse(std::string_view(testing::readText(path)));
    EXPECT_EQ(text["version"], 1);
    EXPECT_EQ(text["deviceID"], state.deviceID.upperText());
    EXPECT_EQ(text["host"]["credential"]["secret"], state.host->credential().secret());

    PhoneState unpaired = PhoneState::fresh();
    unpaired.save(path);
    EXPECT_FALSE(json::parse(std::string_view(testing::readText(path))).contains("host"));
    EXPECT_EQ(PhoneState::load(path), unpaired);
}

TEST(PhoneStateFile, RefusesFilesItCannotTrustWithoutShowingTheirSecrets) {
    const PhoneState good = pairedState();
    const std::string secret = good.host->credential().secret();
    auto edited = [&](auto edit) {
        json::Value v = good.toJson();
        edit(v);
        return json::dumpText(v);
    };
    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
        const char* says;
    };
    const Case cases[] = {
        {"readable by the group", json::dumpText(good.toJson()), 0640, "readable by others"},
        {"not JSON", "{\"deviceID\": " + secret, 0600, "not a valid state file"},
        {"another version", edited([](json::Value& v) { v["version"] = 2; }), 0600, "unknown version"},
        {"no identifier", edited([](json::Value& v) { v.erase("deviceID"); }), 0600, "deviceID"},
        {"a credential of another phone",
         edited([](json::Value& v) { v["deviceID"] = Uuid::random().upperText(); }), 0600, "another phone"},
        {"a secret that is no code", edited([](json::Value& v) {
             v["host"]["credential"]["secret"] = "not-a-code-" + std::string(21, 'x');
         }),
         0600, "not valid"},
        {"an empty name", edited([](json::Value& v) { v["name"] = ""; }), 0600, "name"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("state.json");
        testing::writeText(path, c.text);
        ::chmod(path.c_str(), c.mode);
        const std::string message = fileError([&] { PhoneState::load(path); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }
    EXPECT_NE(fileError([&] { PhoneState::load(folder.file("missing.json")); }).find("no such file"),
              std::string::npos);
    EXPECT_NE(fileError([&] { good.save(folder.file("no/such/folder/state.json")); }).find("cannot create"),
              std::string::npos);
}

// A WAV file as other programs write them.
struct WavSpec {
    std::uint16_t format = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
    Bytes samples = {};
    // Written between the format and the samples.
    Bytes extraChunk = {};
    std::optional<std::uint32_t> dataSize = std::nullopt;
    bool dataFirst = false;
};

void le(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void tag(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + 4);
}

Bytes wavBytes(const WavSpec& spec) {
    Bytes format;
    tag(format, "fmt ");
    const bool extensible = spec.format == 0xFFFE;
    le(format, extensible ? 40 : 16, 4);
    le(format, spec.format, 2);
    le(format, spec.channels, 2);
    le(format, spec.rate, 4);
    le(format, spec.rate * spec.channels * spec.bits / 8, 4);
    le(format, spec.channels * spec.bits / 8, 2);
    le(format, spec.bits, 2);
    if (extensible) {
        le(format, 22, 2);
        le(format, spec.bits, 2);
        le(format, 3, 4);
        le(format, 1, 2); // the PCM sub-format's first bytes
        format.resize(format.size() + 14, 0);
    }
    Bytes data;
    tag(data, "data");
    le(data, spec.dataSize.value_or(static_cast<std::uint32_t>(spec.samples.size())), 4);
    data.insert(data.end(), spec.samples.begin(), spec.samples.end());
    Bytes body;
    tag(body, "WAVE");
    for (const Bytes* part : spec.dataFirst ? std::array{&data, &format} : std::array{&format, &data}) {
        if (part == &data) {
            body.insert(body.end(), spec.extraChunk.begin(), spec.extraChunk.end());
        }
        body.insert(body.end(), part->begin(), part->end());
    }
    Bytes out;
    tag(out, "RIFF");
    le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    testing::writeText(path, std::string(bytes.begin(), bytes.end()));
}

TEST(WavFiles, WhatTheWriterRecordsReadsBackHereAndInFfprobe) {
    ScratchFolder folder;
    const std::string path = folder.file("sound.wav");
    const Bytes first = pattern(960 * 4, 1);
    const Bytes second = pattern(480 * 4, 2);
    {
        WavWriter writer(path);
        writer.append(first);
        writer.append(second);
        // Until it is finished the file holds a header that says "no
        // samples", which still reads.
        std::fflush(nullptr);
        EXPECT_EQ(readWav(path), Bytes());
        writer.finish();
        EXPECT_EQ(writer.bytesWritten(), first.size() + second.size());
    }
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(readWav(path), both);

    FILE* pipe = ::popen(("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                          "-of csv=p=0 " +
                          path + " 2>&1")
                             .c_str(),
                         "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 256> line{};
    const std::string probed = std::fgets(line.data(), line.size(), pipe) ? line.data() : "";
    ::pclose(pipe);
    EXPECT_EQ(probed, "pcm_s16le,48000,2,1440\n");

    // Destroyed without finish() it still finishes.
    {
        WavWriter writer(path);
        writer.append(first);
    }
    EXPECT_EQ(readWav(path), first);
    EXPECT_NE(fileError([&] { WavWriter(folder.file("no/folder.wav")); }).find("cannot create"),
              std::string::npos);
}

TEST(WavFiles, ReadsTheFormsOfOtherWritersAndRefusesWhatItWouldHaveToConvert) {
    const Bytes stereo = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes oddChunk;
    tag(oddChunk, "LIST");
    le(oddChunk, 3, 4);
    oddChunk.insert(oddChunk.end(), {9, 9, 9, 0}); // three bytes and the pad byte
    struct Case {
        const char* name;
        WavSpec spec;
        std::optional<Bytes> samples; // none: refused
    };
    const Case cases[] = {
        {"plain stereo", {.samples = stereo}, stereo},
        {"mono goes to both sides", {.channels = 1, .samples = {1, 2, 3, 4}}, Bytes{1, 2, 1, 2, 3, 4, 3, 4}},
        {"an odd-sized chunk before the samples", {.samples = stereo, .extraChunk = oddChunk}, stereo},
        {"streamed, its size left at the largest", {.samples = stereo, .dataSize = 0xFFFFFFFF}, stereo},
        {"the extensible form of PCM", {.format = 0xFFFE, .samples = stereo}, stereo},
        {"a trailing half frame", {.samples = {1, 2, 3, 4, 5, 6}}, Bytes{1, 2, 3, 4}},
        {"44.1 kHz", {.rate = 44100, .samples = stereo}, std::nullopt},
        {"24-bit", {.bits = 24, .samples = {1, 2, 3, 4, 5, 6}}, std::nullopt},
        {"three channels", {.channels = 3, .samples = {1, 2, 3, 4, 5, 6}}, std::nullopt},
        {"floating point", {.format = 3, .bits = 16, .samples = stereo}, std::nullopt},
        {"samples before the format", {.samples = stereo, .dataFirst = true}, std::nullopt},
    };
    ScratchFolder folder;
    const std::string path = folder.file("in.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, wavBytes(c.spec));
        if (c.samples) {
            EXPECT_EQ(readWav(path), *c.samples);
        } else {
            EXPECT_NE(fileError([&] { readWav(path); }).find("not a 48 kHz 16-bit PCM WAV file"),
                      std::string::npos);
        }
    }
    writeBytes(path, Bytes{'R', 'I', 'F', 'F'});
    EXPECT_NE(fileError([&] { readWav(path); }).find("not a 48 kHz"), std::string::npos);
    EXPECT_NE(fileError([&] { readWav(folder.file("missing.wav")); }).find("cannot open"), std::string::npos);
}

// A 4:2:0 picture with every luma sample `y` and every chroma pair (cb, cr).
PixelBuffer yuvPicture(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    PixelBuffer picture = PixelBuffer::allocate(width, height, PixelFormat::yuv420);
    for (int row = 0; row < height; ++row) {
        std::fill_n(picture.row(row, 0), width, y);
    }
    for (int row = 0; row < (height + 1) / 2; ++row) {
        std::fill_n(picture.row(row, 1), (width + 1) / 2, cb);
        std::fill_n(picture.row(row, 2), (width + 1) / 2, cr);
    }
    return picture;
}

TEST(Pictures, ConvertLimitedRangeBt709ToRgb) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> yuv;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {"black", {16, 128, 128}, {0, 0, 0}},
        {"white", {235, 128, 128}, {255, 255, 255}},
        {"middle grey", {126, 128, 128}, {128, 128, 128}},
        {"red", {63, 102, 240}, {255, 0, 0}},
        {"green", {173, 42, 26}, {0, 255, 0}},
        {"blue", {32, 240, 118}, {0, 0, 255}},
        {"below black clamps", {0, 128, 128}, {0, 0, 0}},
        {"above white clamps", {255, 128, 128}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rgb = rgbPixels(yuvPicture(2, 2, c.yuv[0], c.yuv[1], c.yuv[2]));
        ASSERT_EQ(rgb.size(), 12u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rgb[static_cast<std::size_t>(i)], c.rgb[static_cast<std::size_t>(i)], 2)
                << "channel " << i;
        }
    }
}

TEST(Pictures, EachChromaSampleServesItsTwoByTwoBlockUpToOddEdges) {
    // Three by three: the last column and row have chroma of their own.
    PixelBuffer picture = yuvPicture(3, 3, 126, 128, 128);
    picture.row(0, 2)[1] = 240; // right column, top two rows: reddish
    picture.row(1, 1)[0] = 240; // left column, bottom row: bluish
    const Bytes rgb = rgbPixels(picture);
    ASSERT_EQ(rgb.size(), 27u);
    auto at = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y * 3 + x) * 3;
        return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            const auto p = at(x, y);
            if (x == 2 && y < 2) {
                EXPECT_GT(p[0], 200);
                EXPECT_LT(p[1], 100);
            } else if (x < 2 && y == 2) {
                EXPECT_GT(p[2], 200);
                EXPECT_LT(p[1], 110);
            } else {
                EXPECT_EQ(p, (std::array<int, 3>{128, 128, 128}));
            }
        }
    }
}

TEST(Pictures, WrittenAsAnEightBitRgbPngThatLibpngReadsBack) {
    ScratchFolder folder;
    const std::string path = folder.file("picture.png");
    PixelBuffer picture = yuvPicture(6, 4, 63, 102, 240);
    picture.row(3, 0)[5] = 235;
    writePng(path, picture);
    const std::string file = testing::readText(path);
    ASSERT_GE(file.size(), 26u);
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    EXPECT_EQ(file[24], 8) << "bit depth";
    EXPECT_EQ(file[25], 2) << "colour type: RGB";
    const auto image = testing::readPng(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(image->pixels, rgbPixels(picture));
    EXPECT_NE(fileError([&] { writePng(folder.file("no/such/picture.png"), picture); }).find("cannot write"),
              std::string::npos);
}

TEST(InputScripts, ReadEveryRecordInOrderAndSkipBlankLines) {
    std::istringstream in("{\"action\":\"move\",\"x\":12,\"y\":-3.5,\"value\":\"\",\"modifiers\":[]}\n"
                          "\n"
                          "   \r\n"
                          "{\"action\":\"key\",\"x\":0,\"y\":0,\"value\":\"c\",\"modifiers\":[\"command\"]}\n"
                          "{\"action\":\"text\",\"x\":0,\"y\":0,\"value\":\"h\xC3\xA9\",\"modifiers\":[]}");
    const auto script = readInputScript(in, "script");
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[0], (RemoteInput{RemoteInput::Action::move, 12, -3.5, "", {}}));
    EXPECT_EQ(script[1], (RemoteInput{RemoteInput::Action::key, 0, 0, "c", {"command"}}));
    EXPECT_EQ(script[2].value, "h\xC3\xA9");
}

TEST(InputScripts, NameTheFirstLineTheHostWouldNotTake) {
    const std::string good = "{\"action\":\"releaseAll\",\"x\":0,\"y\":0,\"value\":\"\",\"modifiers\":[]}\n";
    struct Case {
        const char* name;
        std::string line;
        const char* says;
    };
    const Case cases[] = {
        {"not JSON", "move 1 2", "not an input record"},
        {"an unknown action", R"({"action":"Move","x":0,"y":0,"value":"","modifiers":[]})",
         "not an input record"},
        {"a missing field", R"({"action":"move","x":0,"y":0,"value":""})", "modifiers"},
        {"an amount beyond 10000", R"({"action":"move","x":10000.5,"y":0,"value":"","modifiers":[]})",
         "would drop"},
        {"five modifiers",
         R"({"action":"key","x":0,"y":0,"value":"a","modifiers":["shift","shift","shift","shift","shift"]})",
         "would drop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(good + "\n" + c.line + "\n" + good);
        const std::string message = fileError([&] { readInputScript(in, "clicks.jsonl"); });
        EXPECT_EQ(message.rfind("clicks.jsonl:3: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    EXPECT_NE(fileError([] { readInputScript("/no/such/script.jsonl"); }).find("cannot open"),
              std::string::npos);
}

std::vector<std::int16_t> samplesOf(const Bytes& pcm) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
    }
    return out;
}

TEST(MicrophoneSources, ToneRunsOnAcrossChunksAtItsPitchOnBothSides) {
    auto chunked = toneSource(1000);
    Bytes pieces = chunked->next(960);
    const Bytes more = chunked->next(960);
    pieces.insert(pieces.end(), more.begin(), more.end());
    EXPECT_EQ(pieces, toneSource(1000)->next(1920)) << "no seam between chunks";

    const auto samples = samplesOf(toneSource(1000)->next(48000));
    int crossings = 0;
    int peak = 0;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        EXPECT_EQ(samples[i], samples[i + 1]) << "frame " << i / 2;
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        if (i >= 2 && (samples[i - 2] < 0) != (samples[i] < 0)) {
            ++crossings;
        }
    }
    EXPECT_NEAR(crossings, 2000, 2) << "two per period, a thousand periods a second";
    EXPECT_NEAR(peak, 32767 / 4, 2);
    EXPECT_THROW(toneSource(24000), std::invalid_argument);
    EXPECT_THROW(toneSource(0), std::invalid_argument);
}

TEST(MicrophoneSources, RecordingPlaysOnceAndEndsWithWhatIsLeft) {
    auto source = recordingSource(pattern(10 * 4 + 3));
    EXPECT_EQ(source->next(4).size(), 16u);
    EXPECT_EQ(source->next(4).size(), 16u);
    EXPECT_EQ(source->next(4).size(), 8u) << "the last two frames; the odd bytes are no frame";
    EXPECT_TRUE(source->next(4).empty());
}

} // namespace
} // namespace halvorine::phone
