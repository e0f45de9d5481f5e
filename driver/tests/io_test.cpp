#include "driver_fixture.hpp"
#include "io_state.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace halvorine::driver {
namespace {

constexpr std::uint32_t readOp = fourCC("read");
constexpr std::uint32_t writeOp = fourCC("rite");

// Frame i of a test signal: both channels name the frame, so any frame read
// back says where it came from.
std::vector<float> signal(std::uint32_t frames, float first) {
    std::vector<float> out;
    for (std::uint32_t i = 0; i < frames; ++i) {
        out.push_back(first + static_cast<float>(i));
        out.push_back(-(first + static_cast<float>(i)));
    }
    return out;
}

class IOCycle : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        initialize();
        ASSERT_EQ(api().StartIO(driver, deviceObject, 1), noError);
    }

    void write(double sampleTime, std::vector<float> frames) {
        ASSERT_EQ(doIO(writeOp, sampleTime, frames), noError);
    }
    std::vector<float> readBack(double sampleTime, std::uint32_t frames) {
        std::vector<float> buffer(frames * 2, 99.0f);
        EXPECT_EQ(doIO(readOp, sampleTime, buffer, inputStreamObject), noError);
        return buffer;
    }
};

TEST_F(IOCycle, ReadsGetTheFramesWrittenFor2048FramesEarlierAndSilenceElsewhere) {
    EXPECT_EQ(readBack(4096, 64), std::vector<float>(128, 0.0f)) << "nothing written since IO started";

    write(1000, signal(100, 1.0f)); // frames for times 1000...1099
    // A read at T places the frame written at t at position t + 2048 - T.
    struct Case {
        double readTime;
        std::uint32_t frames;
    };
    for (const Case& c : {Case{3048, 100}, Case{3000, 256}, Case{3100, 64}, Case{2900, 64}, Case{3147, 10}}) {
        SCOPED_TRACE(c.readTime);
        auto got = readBack(c.readTime, c.frames);
        for (std::uint32_t i = 0; i < c.frames; ++i) {
            const double written = c.readTime - 2048 + i;
            const float expected =
                written >= 1000 && written < 1100 ? static_cast<float>(written - 999) : 0.0f;
            ASSERT_EQ(got[2 * i], expected) << "position " << i;
            ASSERT_EQ(got[2 * i + 1], -expected) << "position " << i;
        }
    }
}

TEST_F(IOCycle, NegativeTimesAreSkippedOnWriteAndSilentOnRead) {
    write(-10, signal(512, 1.0f)); // only times 0...501 are stored, from frame 10 on
    auto got = readBack(2048 - 5, 20);
    for (std::uint32_t i = 0; i < 20; ++i) {
        const float expected = i < 5 ? 0.0f : static_cast<float>(i - 5 + 11);
        EXPECT_EQ(got[2 * i], expected) << i;
    }
    // A read whose time minus 2048 is negative is silent for exactly those
    // frames, even though the slots 32763... may hold data.
    write(32768 - 8, signal(8, 500.0f));
    got = readBack(2040, 16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(got[2 * i], i < 8 ? 0.0f : static_cast<float>(i - 8 + 11)) << i;
    }
}

TEST_F(IOCycle, UnusableSampleTimesReadSilenceAndWriteNothing) {
    const double huge = std::ldexp(1.0, 62);
    for (double time : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), huge, -huge, 1e300}) {
        SCOPED_TRACE(time);
        std::vector<float> frames = signal(16, 7.0f);
        EXPECT_EQ(doIO(writeOp, time, frames), noError);
        EXPECT_EQ(readBack(time, 16), std::vector<float>(32, 0.0f));
    }
    // The largest usable time still works at both ends of the ring arithmetic.
    const double largest = std::nextafter(huge, 0.0);
    write(largest - 2048, signal(4, 3.0f));
    EXPECT_EQ(readBack(largest, 4), signal(4, 3.0f));
}

TEST_F(IOCycle, OldLapsReadAsSilenceByStampNotByAge) {
    write(100, signal(1, 42.0f));
    // Many other frames later, an untouched slot still delivers.
    write(200, signal(30000, 1.0f));
    EXPECT_EQ(readBack(2148, 1), signal(1, 42.0f));
    // One frame a lap later replaces it: the old time reads silence although
    // the slot holds data.
    write(100 + 32768, signal(1, 7.0f));
    EXPECT_EQ(readBack(2148, 1), std::vector<float>(2, 0.0f));
    EXPECT_EQ(readBack(2148 + 32768, 1), signal(1, 7.0f));
}

TEST_F(IOCycle, GainIsTheProductOfBothVolumesOrZeroWhenEitherMutes) {
    write(0, std::vector<float>(2, 1.0f));
    auto gainNow = [&] { return readBack(2048, 1)[0]; };
    EXPECT_EQ(gainNow(), 1.0f);
    ASSERT_EQ(set(inputVolumeObject, address("lcsv"), 0.0f), noError);
    const float inputGain = gainNow();
    EXPECT_NEAR(inputGain, std::pow(10.0, -4.8), 1e-9) << "scalar 0 is -96 dB, not silence";
    ASSERT_EQ(set(outputVolumeObject, address("lcsv"), 0.5f), noError);
    ASSERT_EQ(set(inputVolumeObject, address("lcsv"), 1.0f), noError);
    const float outputGain = gainNow();
    ASSERT_EQ(set(inputVolumeObject, address("lcsv"), 0.0f), noError);
    EXPECT_EQ(gainNow(), inputGain * outputGain);

    for (AudioObjectID mute : {inputMuteObject, outputMuteObject}) {
        SCOPED_TRACE(mute);
        ASSERT_EQ(set(mute, address("bcvl"), std::uint32_t{1}), noError);
        EXPECT_EQ(readBack(2048, 1), std::vector<float>(2, 0.0f));
        ASSERT_EQ(set(mute, address("bcvl"), std::uint32_t{0}), noError);
    }
}

TEST_F(IOCycle, EitherMuteSilencesEvenSamplesThatNoGainCanScale) {
    // A non-finite sample times a gain of 0 is NaN, and a negative one is
    // -0.0: a muted read must be all-zero bytes regardless.
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float sample;
    };
    const Case samples[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()}, {"+inf", inf}, {"-inf", -inf}, {"negative", -0.5f}};
    for (AudioObjectID mute : {inputMuteObject, outputMuteObject}) {
        ASSERT_EQ(set(mute, address("bcvl"), std::uint32_t{1}), noError);
        for (const Case& c : samples) {
            SCOPED_TRACE(testing::Message() << "mute " << mute << ", " << c.what);
            write(100, std::vector<float>(8, c.sample));
            const std::vector<float> got = readBack(2148, 4);
            std::vector<std::uint8_t> bytes(got.size() * sizeof(float));
            std::memcpy(bytes.data(), got.data(), bytes.size());
            EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 0));
        }
        ASSERT_EQ(set(mute, address("bcvl"), std::uint32_t{0}), noError);
    }
}

TEST_F(IOCycle, RefusedOperationsLeaveTheBufferUntouched) {
    std::vector<float> largest(32768 * 2, 5.0f);
    EXPECT_EQ(doIO(readOp, 0, largest, inputStreamObject), noError);
    EXPECT_EQ(largest[0], 0.0f);

    std::vector<float> tooLarge(32769 * 2, 5.0f);
    AudioServerPlugInIOCycleInfo info{};
    struct Case {
        const char* what;
        AudioServerPlugInDriverRef driver;
        AudioObjectID device;
        AudioObjectID stream;
        std::uint32_t op;
        std::uint32_t frames;
        const AudioServerPlugInIOCycleInfo* info;
        void* buffer;
        HvStatus status;
    };
    int foreign = 0;
    auto other = reinterpret_cast<AudioServerPlugInDriverRef>(&foreign);
    const Case cases[] = {
        {"foreign driver", other, deviceObject, inputStreamObject, readOp, 1, &info, tooLarge.data(),
         badObject},
        {"not the device", driver, boxObject, inputStreamObject, readOp, 1, &info, tooLarge.data(),
         badObject},
        {"not a stream", driver, deviceObject, inputVolumeObject, readOp, 1, &info, tooLarge.data(),
         badObject},
        {"32769 frames", driver, deviceObject, inputStreamObject, readOp, 32769, &info, tooLarge.data(),
         illegalOperation},
        {"no cycle information", driver, deviceObject, inputStreamObject, readOp, 1, nullptr, tooLarge.data(),
         illegalOperation},
        {"no buffer", driver, deviceObject, inputStreamObject, readOp, 1, &info, nullptr, illegalOperation},
        {"another operation", driver, deviceObject, inputStreamObject, fourCC("mixo"), 1, &info,
         tooLarge.data(), noError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            api().DoIOOperation(c.driver, c.device, c.stream, 1, c.op, c.frames, c.info, c.buffer, nullptr),
            c.status);
        EXPECT_EQ(tooLarge, std::vector<float>(32769 * 2, 5.0f));
    }
    // The operation chooses the path: a write on the input stream writes.
    std::vector<float> frames = signal(1, 9.0f);
    ASSERT_EQ(doIO(writeOp, 50, frames, inputStreamObject), noError);
    EXPECT_EQ(readBack(50 + 2048, 1), signal(1, 9.0f));
}

TEST_F(IOCycle, StartsNestAndOnlyAStartFromIdleClearsTheRing) {
    write(10, signal(1, 3.0f));
    ASSERT_EQ(api().StartIO(driver, deviceObject, 2), noError);
    EXPECT_EQ(api().StopIO(driver, deviceObject, 2), noError);
    EXPECT_EQ(read(deviceObject, address("goin")).as<std::uint32_t>(), 1u);
    EXPECT_EQ(readBack(2058, 1), signal(1, 3.0f)) << "a nested start keeps the ring";

    EXPECT_EQ(api().StopIO(driver, deviceObject, 1), noError);
    EXPECT_EQ(read(deviceObject, address("goin")).as<std::uint32_t>(), 0u);
    EXPECT_EQ(api().StopIO(driver, deviceObject, 1), illegalOperation);
    EXPECT_EQ(readBack(2058, 1), signal(1, 3.0f)) << "stopping keeps the ring";
    ASSERT_EQ(api().StartIO(driver, deviceObject, 1), noError);
    EXPECT_EQ(readBack(2058, 1), std::vector<float>(2, 0.0f)) << "a new run never replays the old one";

    gDevice_IOIsRunning = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(api().StartIO(driver, deviceObject, 1), illegalOperation);
    EXPECT_EQ(gDevice_IOIsRunning, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(api().StartIO(driver, inputStreamObject, 1), badObject);
    EXPECT_EQ(api().StopIO(driver, inputStreamObject, 1), badObject);
}

TEST_F(IOCycle, ZeroTimeStampAdvancesAtMostOnePeriodPerCall) {
    // Timebase 1/1 at 48 kHz: a period of 16384 frames is 341333333.33 ticks.
    ASSERT_EQ(api().StopIO(driver, deviceObject, 1), noError);
    clock.time = 1000;
    ASSERT_EQ(api().StartIO(driver, deviceObject, 1), noError);
    const double period = 1e9 / 48000.0 * 16384;
    struct Step {
        std::uint64_t now;
        double sampleTime;
    };
    const Step steps[] = {
        {1000, 0},
        {1000 + 341333332, 0},
        {1000 + 341333333, 16384},
        {1000 + 10 * 341333334ull, 32768}, // long overdue: still one period
        {1000 + 10 * 341333334ull, 49152},
        {1000 + 10 * 341333334ull, 65536},
    };
    for (const Step& step : steps) {
        clock.time = step.now;
        double sampleTime = -1;
        std::uint64_t hostTime = 0;
        std::uint64_t seed = 0;
        ASSERT_EQ(api().GetZeroTimeStamp(driver, deviceObject, 1, &sampleTime, &hostTime, &seed), noError);
        EXPECT_EQ(sampleTime, step.sampleTime);
        EXPECT_EQ(hostTime, static_cast<std::uint64_t>(1000.0 + period * (step.sampleTime / 16384)));
        EXPECT_EQ(seed, 1u);
    }
    double sampleTime = 0;
    std::uint64_t hostTime = 0;
    EXPECT_EQ(api().GetZeroTimeStamp(driver, deviceObject, 1, &sampleTime, &hostTime, nullptr),
              illegalOperation);
    EXPECT_EQ(api().GetZeroTimeStamp(driver, boxObject, 1, &sampleTime, &hostTime, &hostTime), badObject);
}

TEST_F(IOCycle, TakesPartInReadAndWriteOnlyAlwaysInPlace) {
    struct Case {
        std::uint32_t op;
        HvBoolean willDo;
    };
    for (const Case& c :
         {Case{readOp, 1}, Case{writeOp, 1}, Case{fourCC("mixo"), 0}, Case{fourCC("cycl"), 0}}) {
        HvBoolean willDo = 7;
        HvBoolean inPlace = 7;
        EXPECT_EQ(api().WillDoIOOperation(driver, deviceObject, 1, c.op, &willDo, &inPlace), noError);
        EXPECT_EQ(willDo, c.willDo);
        EXPECT_EQ(inPlace, 1);
    }
    EXPECT_EQ(api().WillDoIOOperation(driver, deviceObject, 1, readOp, nullptr, nullptr), noError);
    EXPECT_EQ(api().WillDoIOOperation(driver, boxObject, 1, readOp, nullptr, nullptr), badObject);
    AudioServerPlugInIOCycleInfo info{};
    EXPECT_EQ(api().BeginIOOperation(driver, deviceObject, 1, readOp, 16, &info), noError);
    EXPECT_EQ(api().EndIOOperation(driver, deviceObject, 1, readOp, 16, &info), noError);
    EXPECT_EQ(api().BeginIOOperation(driver, outputStreamObject, 1, readOp, 16, &info), badObject);
    EXPECT_EQ(api().EndIOOperation(driver, outputStreamObject, 1, readOp, 16, &info), badObject);
}

} // namespace
} // namespace halvorine::driver
