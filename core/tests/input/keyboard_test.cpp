#include "halvorine/core/input/remote_keyboard.hpp"
#include "halvorine/core/input/system_key.hpp"
#include "halvorine/core/phone/keyboard_modifiers.hpp"
#include "halvorine/core/phone/pointer_modifiers.hpp"
#include "halvorine/core/phone/pointer_speed.hpp"
#include "test_support.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace halvorine {
namespace {

using List = std::vector<std::string>;

TEST(RemoteKeyboard, Tables) {
    const auto& codes = RemoteKeyboard::keyCodes();
    EXPECT_EQ(codes.size(), 73u);
    EXPECT_EQ(codes.at("space"), 49);
    EXPECT_EQ(codes.at("\\"), 42);
    EXPECT_EQ(codes.at("`"), 50);
    EXPECT_EQ(codes.at("f12"), 111);
    EXPECT_EQ(codes.at("forwardDelete"), 117);
    EXPECT_FALSE(codes.contains("A"));
    EXPECT_FALSE(codes.contains("shift"));
    EXPECT_TRUE(RemoteKeyboard::isModifier("option"));
    EXPECT_FALSE(RemoteKeyboard::isModifier("Option"));
}

TEST(KeyboardModifiers, TapLatchesForOneKey) {
    KeyboardModifiers m;
    m.begin("t1", "shift");
    m.end("t1", false);
    EXPECT_EQ(m.active(), (std::set<std::string>{"shift"}));
    EXPECT_EQ(m.consume("a"), List{"shift"});
    EXPECT_TRUE(m.latched.empty());
    EXPECT_EQ(m.consume("a"), List{});
}

TEST(KeyboardModifiers, HoldThatTypedDoesNotLatch) {
    KeyboardModifiers m;
    m.begin("t1", "command");
    m.begin("t2", "shift");
    EXPECT_EQ(m.consume("c"), (List{"command", "shift"}));
    m.end("t1", false);
    m.end("t2", false);
    EXPECT_TRUE(m.latched.empty());
    EXPECT_TRUE(m.used.empty());
}

TEST(KeyboardModifiers, SecondTapUnlatchesCancelAndUnknownDoNothing) {
    KeyboardModifiers m;
    m.begin("a", "option");
    m.end("a", false);
    m.begin("b", "option");
    m.end("b", false);
    EXPECT_TRUE(m.latched.empty());

    m.begin("c", "control");
    m.end("c", true);
    EXPECT_TRUE(m.latched.empty());

    m.begin("d", "fn");
    EXPECT_TRUE(m.held.empty());
    m.end("unknown", false);
    EXPECT_TRUE(m.active().empty());
}

TEST(KeyboardModifiers, CapsLockTogglesShiftForLettersOnly) {
    struct Case {
        const char* name;
        bool latchShift;
        const char* key;
        List expected;
    };
    const Case cases[] = {
        {"caps with shift types lower case", true, "a", {}},
        {"caps alone types upper case", false, "a", {"shift"}},
        {"caps leaves digits alone", false, "1", {}},
        {"caps and a Hangul letter", false, "\xED\x95\x9C", {"shift"}},
        {"caps leaves named keys alone", false, "return", {}},
        {"caps and a pointer button", false, "", {}},
    };
    for (const auto& c : cases) {
        KeyboardModifiers m;
        m.toggleCapsLock();
        if (c.latchShift) {
            m.begin("s", "shift");
            m.end("s", false);
        }
        EXPECT_EQ(m.consume(c.key), c.expected) << c.name;
    }
}

TEST(SystemKey, NamesAndFunctionKeys) {
    EXPECT_EQ(systemKey::wireKey(SystemKey::mute), "system.mute");
    EXPECT_EQ(fromRawValue<SystemKey>("mute"), SystemKey::mute);
    EXPECT_FALSE(fromRawValue<SystemKey>("system.mute"));
    EXPECT_EQ(systemKey::symbol(SystemKey::volumeUp), "speaker.wave.3");
    const auto all = systemKey::allCases();
    EXPECT_EQ(all.front(), SystemKey::brightnessDown);
    EXPECT_EQ(all.back(), SystemKey::volumeUp);
}

// The rest of the name is a decimal number of any length: only its value
// counts, never its digit count, and a sign is not a digit.
TEST(SystemKey, FunctionKeyNames) {
    struct Case {
        std::string_view name;
        std::optional<SystemKey> key;
    };
    const Case cases[] = {
        {.name = "f1", .key = SystemKey::brightnessDown},
        {.name = "f12", .key = SystemKey::volumeUp},
        {.name = "f05", .key = SystemKey::dictation},
        {.name = "f005", .key = SystemKey::dictation},
        {.name = "f0012", .key = SystemKey::volumeUp},
        {.name = "f000000000000000000000001", .key = SystemKey::brightnessDown},
        {.name = "f0", .key = std::nullopt},
        {.name = "f00", .key = std::nullopt},
        {.name = "f13", .key = std::nullopt},
        {.name = "f0013", .key = std::nullopt},
        {.name = "f100000000000000000001", .key = std::nullopt},
        {.name = "f18446744073709551617", .key = std::nullopt},
        {.name = "f", .key = std::nullopt},
        {.name = "", .key = std::nullopt},
        {.name = "F1", .key = std::nullopt},
        {.name = "g1", .key = std::nullopt},
        {.name = "f1x", .key = std::nullopt},
        {.name = "f 1", .key = std::nullopt},
        {.name = "f+1", .key = std::nullopt},
        {.name = "f-1", .key = std::nullopt},
        {.name = "f+01", .key = std::nullopt},
        {.name = "f\xD9\xA1", .key = std::nullopt}, // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(systemKey::function(c.name), c.key);
    }
}

TEST(SystemKey, LabelsAreLookedUp) {
    testing::ScopedLanguages languages("ko");
    EXPECT_EQ(systemKey::label(SystemKey::mute), "Mac 음소거");
}

TEST(PointerSpeed, CurveAndInverse) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> gains[] = {{0.2, 0.6}, {1.8, 1.8}, {3.2, 6.4},
                                               {5.0, 6.4}, {nan, 1.8}, {1.0, 1.0}};
    for (auto [position, gain] : gains) {
        EXPECT_DOUBLE_EQ(PointerSpeed::gain(position), gain) << position;
    }
    const std::pair<double, double> positions[] = {{6.4, 3.2}, {10, 3.2}, {0.1, 0.6}, {inf, 1.8}};
    for (auto [gain, position] : positions) {
        EXPECT_DOUBLE_EQ(PointerSpeed::position(gain), position) << gain;
    }
    EXPECT_DOUBLE_EQ(PointerSpeed::clamped(0), 0.6);
    EXPECT_DOUBLE_EQ(PointerSpeed::clamped(100), 6.4);
    EXPECT_DOUBLE_EQ(PointerSpeed::clamped(inf), 1.8);
    for (double p = 0.6; p <= 3.2; p += 0.1) {
        EXPECT_NEAR(PointerSpeed::position(PointerSpeed::gain(p)), p, 1e-12);
    }
}

RemoteInput pointer(RemoteInput::Action action, List modifiers = {}) {
    return RemoteInput{action, 1, 2, "", std::move(modifiers)};
}

TEST(PointerModifiers, TappedModifierAppliesToTheClickAndItsDrag) {
    using A = RemoteInput::Action;
    PointerModifiers m;
    m.begin("shift");
    m.end("shift", false);
    EXPECT_EQ(m.applying(pointer(A::buttonDown)).modifiers, List{"shift"});
    EXPECT_EQ(m.applying(pointer(A::move)).modifiers, List{"shift"});
    EXPECT_EQ(m.applying(pointer(A::buttonUp)).modifiers, List{"shift"});
    EXPECT_EQ(m.applying(pointer(A::buttonDown)).modifiers, List{});
    EXPECT_EQ(m.applying(pointer(A::move, {"command"})).modifiers, List{});
}

TEST(PointerModifiers, HeldModifierAndReleaseAll) {
    using A = RemoteInput::Action;
    PointerModifiers m;
    m.begin("command");
    EXPECT_EQ(m.applying(pointer(A::buttonDown)).modifiers, List{"command"});
    m.end("command", false);
    EXPECT_TRUE(m.active().empty());

    m.begin("option");
    m.end("option", false);
    const RemoteInput release = m.applying(pointer(A::releaseAll, {"kept"}));
    EXPECT_EQ(release.modifiers, List{"kept"});
    EXPECT_TRUE(m.active().empty());
    const RemoteInput text{A::text, 0, 0, "hi", {"shift"}};
    EXPECT_EQ(m.applying(text), text);
}

} // namespace
} // namespace halvorine
