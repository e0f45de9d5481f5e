#pragma once

#include "codes.hpp"
#include "driver_state.hpp"
#include "fake_ports.hpp"
#include "recording_host.hpp"
#include "value.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine::driver {

// A UUID from its text, so tests state the identifiers independently of the
// header's byte tables.
inline HvUUIDBytes uuid(std::string_view text) {
    HvUUIDBytes out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < text.size() && n < 16; ++i) {
        if (text[i] != '-') {
            out.bytes[n++] =
                static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
            ++i;
        }
    }
    return out;
}

inline const HvUUIDBytes plugInType = uuid("443ABAB8-E7B3-491A-B985-BEB9187030DB");

// Reaches the driver only through its factory and interface table, the way
// a host does, over fake ports and a recording host.
class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setPorts({&clock, &queue, &log, &resources});
        resetToLoadState();
        driver = static_cast<AudioServerPlugInDriverRef>(HalvorineMicrophone_Create(nullptr, plugInType));
        ASSERT_NE(driver, nullptr);
    }
    void TearDown() override {
        resetToLoadState();
        setPorts(linuxPorts());
    }

    const AudioServerPlugInDriverInterface& api() const { return **driver; }

    void initialize() { ASSERT_EQ(api().Initialize(driver, host.ref()), noError); }

    static AudioObjectPropertyAddress address(const char (&selector)[5], std::uint32_t scope = globalScope,
                                              std::uint32_t element = mainElement) {
        return {fourCC(selector), scope, element};
    }

    static AudioObjectPropertyAddress address(std::uint32_t selector, std::uint32_t scope = globalScope,
                                              std::uint32_t element = mainElement) {
        return {selector, scope, element};
    }
    static std::uint32_t code(const char* text) { return HV_FOUR_CC(text[0], text[1], text[2], text[3]); }

    bool has(AudioObjectID object, AudioObjectPropertyAddress where) {
        return api().HasProperty(driver, object, 0, &where) != 0;
    }

    struct Read {
        HvStatus status;
        std::uint32_t size;
        std::vector<std::uint8_t> bytes;

        template <class T> T as(std::size_t index = 0) const {
            T value{};
            if ((index + 1) * sizeof(T) <= bytes.size()) {
                std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
            }
            return value;
        }
        std::vector<std::uint32_t> words() const {
            std::vector<std::uint32_t> out(size / 4);
            if (!out.empty()) {
                std::memcpy(out.data(), bytes.data(), out.size() * 4);
            }
            return out;
        }
    };

    // Reads with `capacity` bytes of room, filled with 0xAB beforehand; the
    // size stays at a sentinel unless the driver writes it.
    Read read(AudioObjectID object, AudioObjectPropertyAddress where, std::uint32_t capacity = 128,
              const void* qualifier = nullptr, std::uint32_t qualifierSize = 0) {
        Read out{0, 0xFFFFFFFFu, std::vector<std::uint8_t>(capacity + 8, 0xAB)};
        out.status = api().GetPropertyData(driver, object, 0, &where, qualifierSize, qualifier, capacity,
                                           &out.size, out.bytes.data());
        out.bytes.resize(out.status == noError ? out.size : 0);
        return out;
    }

    // Reads a string or URL property and releases the reference.
    std::string readText(AudioObjectID object, AudioObjectPropertyAddress where) {
        Read r = read(object, where, 8);
        EXPECT_EQ(r.status, noError);
        ValueRef value = ValueRef::adopt(r.as<HvValueRef>());
        return value && value.get()->text ? std::string(value.get()->text, value.get()->textLength) : "";
    }

    HvStatus sizeOf(AudioObjectID object, AudioObjectPropertyAddress where, std::uint32_t& size,
                    const void* qualifier = nullptr, std::uint32_t qualifierSize = 0) {
        return api().GetPropertyDataSize(driver, object, 0, &where, qualifierSize, qualifier, &size);
    }

    template <class T>
    HvStatus set(AudioObjectID object, AudioObjectPropertyAddress where, const T& value,
                 std::uint32_t size = sizeof(T)) {
        return api().SetPropertyData(driver, object, 0, &where, 0, nullptr, size, &value);
    }

    // One IO operation on a buffer of interleaved stereo frames, with both
    // of the cycle's sample times at `sampleTime`.
    HvStatus doIO(std::uint32_t op, double sampleTime, std::vector<float>& buffer,
                  AudioObjectID stream = outputStreamObject) {
        AudioServerPlugInIOCycleInfo info{};
        info.mInputTime.mSampleTime = sampleTime;
        info.mOutputTime.mSampleTime = sampleTime;
        return api().DoIOOperation(driver, deviceObject, stream, 1, op,
                                   static_cast<std::uint32_t>(buffer.size() / 2), &info, buffer.data(),
                                   nullptr);
    }

    FakeClock clock;
    ManualQueue queue;
    RecordingLog log;
    FakeResources resources;
    RecordingHost host;
    AudioServerPlugInDriverRef driver = nullptr;
};

} // namespace halvorine::driver
