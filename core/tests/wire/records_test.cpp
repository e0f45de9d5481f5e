#include "halvorine/core/base/json.hpp"
#include "halvorine/core/input/remote_input.hpp"
#include "halvorine/core/video/video_frame.hpp"
#include "halvorine/core/wire/hello.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace halvorine {
namespace {

TEST(Hello, EncodesVersionAndRole) {
    const json::Value v = json::parse(json::encode(Hello("host")));
    EXPECT_EQ(v, json::Value::parse(R"({"version":6,"role":"host"})"));
    EXPECT_EQ(json::decode<Hello>(asBytes(R"({"role":"client","version":5,"extra":1})")), Hello(5, "client"));
    EXPECT_THROW(json::decode<Hello>(asBytes(R"({"role":"client"})")), json::Error);
    EXPECT_THROW(json::decode<Hello>(asBytes(R"({"role":"client","version":6.5})")), json::Error);
}

TEST(RemoteInput, Validity) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        RemoteInput input;
        bool valid;
    };
    const std::string bmp4096(4096, 'a');
    std::string astral4097 = std::string(4095, 'a') + "\xF0\x9F\x98\x80"; // one scalar, two UTF-16 units
    const Case cases[] = {
        {.name = "limits",
         .input =
             {.action = RemoteInput::Action::move, .x = 10000, .y = -10000, .value = "", .modifiers = {}},
         .valid = true},
        {.name = "x above",
         .input = {.action = RemoteInput::Action::move, .x = 10000.5, .value = "", .modifiers = {}},
         .valid = false},
        {.name = "y below",
         .input = {.action = RemoteInput::Action::scroll, .y = -10000.5, .value = "", .modifiers = {}},
         .valid = false},
        {.name = "infinite",
         .input = {.action = RemoteInput::Action::move, .x = inf, .value = "", .modifiers = {}},
         .valid = false},
        {.name = "not a number",
         .input = {.action = RemoteInput::Action::move, .y = nan, .value = "", .modifiers = {}},
         .valid = false},
        {.name = "4096 units",
         .input = {.action = RemoteInput::Action::text, .value = bmp4096, .modifiers = {}},
         .valid = true},
        {.name = "4097 units",
         .input = {.action = RemoteInput::Action::text, .value = bmp4096 + "b", .modifiers = {}},
         .valid = false},
        {.name = "astral counts two",
         .input = {.action = RemoteInput::Action::text, .value = astral4097, .modifiers = {}},
         .valid = false},
        {.name = "four modifiers",
         .input = {.action = RemoteInput::Action::key,
                   .value = "a",
                   .modifiers = {"command", "option", "control", "shift"}},
         .valid = true},
        {.name = "five modifiers",
         .input = {.action = RemoteInput::Action::key, .value = "a", .modifiers = {"a", "b", "c", "d", "e"}},
         .valid = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.input.isValid(), c.valid);
    }
}

TEST(RemoteInput, DecodesOnlyExactActions) {
    const RemoteInput input = json::decode<RemoteInput>(
        asBytes(R"({"action":"buttonDown","x":0,"y":1.5,"value":"right","modifiers":["shift"]})"));
    EXPECT_EQ(input, (RemoteInput{RemoteInput::Action::buttonDown, 0, 1.5, "right", {"shift"}}));
    for (const char* action : {"ButtonDown", "MOVE", "click", ""}) {
        const std::string payload =
            std::string(R"({"action":")") + action + R"(","x":0,"y":0,"value":"","modifiers":[]})";
        SCOPED_TRACE(action);
        EXPECT_THROW(json::decode<RemoteInput>(asBytes(payload)), json::Error);
    }
    EXPECT_EQ(json::decode<RemoteInput>(json::encode(input)), input);
}

TEST(VideoFrame, RoundTripsWithBase64ByteStrings) {
    const VideoFrame frame{
        1920, 1080, {{0x67, 0x64, 0x00, 0x28}, {0x68, 0xEE, 0x3C, 0x80}}, {0, 0, 0, 1, 0x65}, true};
    const Bytes payload = json::encode(frame);
    const json::Value v = json::parse(payload);
    EXPECT_EQ(v["parameterSets"][0], "Z2QAKA==");
    EXPECT_EQ(v["avcc"], "AAAAAWU=");
    EXPECT_EQ(json::decode<VideoFrame>(payload), frame);
}

} // namespace
} // namespace halvorine
