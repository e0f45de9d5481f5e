#include "halvorine/core/base/localization.hpp"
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
    EXPECT_FALSE(codes.contains("A"));
    EXPECT_FALSE(codes.contains("shift"));
    EXPECT_TRUE(RemoteKeyboard::isModifier("option"));
    EXPECT_FALSE(RemoteKeyboard::isModifier("Option"));
    EXPECT_EQ(RemoteKeyboard::modifiers(),
              (std::set<std::string, std::less<>>{"command", "option", "control", "shift"}));
}

// Every name and code, as the US keyboard's virtual key codes give them: a
// wrong code presses another key on the host, a missing name drops the key.
TEST(RemoteKeyboard, EveryKeyCode) {
    struct Key {
        std::string_view name;
        std::uint16_t code;
    };
    // In the order of the US layout's codes, four to a line.
    // clang-format off
    const Key keys[] = {
        {.name = "a", .code = 0},  {.name = "s", .code = 1},  {.name = "d", .code = 2},  {.name = "f", .code = 3},
        {.name = "h", .code = 4},  {.name = "g", .code = 5},  {.name = "z", .code = 6},  {.name = "x", .code = 7},
        {.name = "c", .code = 8},  {.name = "v", .code = 9},  {.name = "b", .code = 11}, {.name = "q", .code = 12},
        {.name = "w", .code = 13}, {.name = "e", .code = 14}, {.name = "r", .code = 15}, {.name = "y", .code = 16},
        {.name = "t", .code = 17}, {.name = "1", .code = 18}, {.name = "2", .code = 19}, {.name = "3", .code = 20},
        {.name = "4", .code = 21}, {.name = "6", .code = 22}, {.name = "5", .code = 23}, {.name = "=", .code = 24},
        {.name = "9", .code = 25}, {.name = "7", .code = 26}, {.name = "-", .code = 27}, {.name = "8", .code = 28},
        {.name = "0", .code = 29}, {.name = "]", .code = 30}, {.name = "o", .code = 31}, {.name = "u", .code = 32},
        {.name = "[", .code = 33}, {.name = "i", .code = 34}, {.name = "p", .code = 35}, {.name = "return", .code = 36},
        {.name = "l", .code = 37}, {.name = "j", .code = 38}, {.name = "'", .code = 39}, {.name = "k", .code = 40},
        {.name = ";", .code = 41}, {.name = "\\", .code = 42}, {.name = ",", .code = 43}, {.name = "/", .code = 44},
        {.name = "n", .code = 45}, {.name = "m", .code = 46}, {.name = ".", .code = 47}, {.name = "tab", .code = 48},
        {.name = "space", .code = 49}, {.name = "`", .code = 50}, {.name = "delete", .code = 51}, {.name = "escape", .code = 53},
        {.name = "forwardDelete", .code = 117}, {.name = "home", .code = 115}, {.name = "end", .code = 119}, {.name = "pageUp", .code = 116},
        {.name = "pageDown", .code = 121}, {.name = "left", .code = 123}, {.name = "right", .code = 124}, {.name = "down", .code = 125},
        {.name = "up", .code = 126}, {.name = "f1", .code = 122}, {.name = "f2", .code = 120}, {.name = "f3", .code = 99},
        {.name = "f4", .code = 118}, {.name = "f5", .code = 96}, {.name = "f6", .code = 97}, {.name = "f7", .code = 98},
        {.name = "f8", .code = 100}, {.name = "f9", .code = 101}, {.name = "f10", .code = 109}, {.name = "f11", .code = 103},
        {.name = "f12", .code = 111},
    };
    // clang-format on
    EXPECT_EQ(std::size(keys), 73u);
    EXPECT_EQ(RemoteKeyboard::keyCodes().size(), std::size(keys));
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        const auto found = RemoteKeyboard::keyCodes().find(key.name);
        ASSERT_NE(found, RemoteKeyboard::keyCodes().end());
        EXPECT_EQ(found->second, key.code);
    }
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
        {.name = "caps with shift types lower case", .latchShift = true, .key = "a", .expected = {}},
        {.name = "caps alone types upper case", .latchShift = false, .key = "a", .expected = {"shift"}},
        {.name = "caps leaves digits alone", .latchShift = false, .key = "1", .expected = {}},
        {.name = "caps and a Hangul letter",
         .latchShift = false,
         .key = "\xED\x95\x9C",
         .expected = {"shift"}},
        {.name = "caps leaves named keys alone", .latchShift = false, .key = "return", .expected = {}},
        {.name = "caps and a pointer button", .latchShift = false, .key = "", .expected = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardModifiers m;
        m.toggleCapsLock();
        if (c.latchShift) {
            m.begin("s", "shift");
            m.end("s", false);
        }
        EXPECT_EQ(m.consume(c.key), c.expected);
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
        // ARABIC-INDIC DIGIT ONE
        {.name = "f\xD9\xA1", .key = std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(systemKey::function(c.name), c.key);
    }
}

// The twelve keys in their order, each with its raw value, English label
// (the lookup key of its translation), symbol and function key.
TEST(SystemKey, EveryKey) {
    struct Row {
        SystemKey key;
        std::string_view raw;
        std::string label;
        std::string_view symbol;
        std::string_view function;
    };
    // clang-format off
    const Row rows[] = {
        {.key = SystemKey::brightnessDown, .raw = "brightnessDown", .label = "Decrease Mac brightness", .symbol = "sun.min", .function = "f1"},
        {.key = SystemKey::brightnessUp, .raw = "brightnessUp", .label = "Increase Mac brightness", .symbol = "sun.max", .function = "f2"},
        {.key = SystemKey::missionControl, .raw = "missionControl", .label = "Mission Control", .symbol = "rectangle.3.group", .function = "f3"},
        {.key = SystemKey::spotlight, .raw = "spotlight", .label = "Spotlight", .symbol = "magnifyingglass", .function = "f4"},
        {.key = SystemKey::dictation, .raw = "dictation", .label = "Mac Dictation", .symbol = "mic", .function = "f5"},
        {.key = SystemKey::focus, .raw = "focus", .label = "Mac Focus", .symbol = "moon", .function = "f6"},
        {.key = SystemKey::previous, .raw = "previous", .label = "Previous track", .symbol = "backward.end", .function = "f7"},
        {.key = SystemKey::playPause, .raw = "playPause", .label = "Play or pause", .symbol = "playpause", .function = "f8"},
        {.key = SystemKey::next, .raw = "next", .label = "Next track", .symbol = "forward.end", .function = "f9"},
        {.key = SystemKey::mute, .raw = "mute", .label = "Mute Mac", .symbol = "speaker.slash", .function = "f10"},
        {.key = SystemKey::volumeDown, .raw = "volumeDown", .label = "Decrease Mac volume", .symbol = "speaker.wave.1", .function = "f11"},
        {.key = SystemKey::volumeUp, .raw = "volumeUp", .label = "Increase Mac volume", .symbol = "speaker.wave.3", .function = "f12"},
    };
    // clang-format on
    const auto all = systemKey::allCases();
    ASSERT_EQ(all.size(), std::size(rows));
    const std::vector<std::string> korean{"ko"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(all[i], row.key);
        EXPECT_EQ(rawValue(row.key), row.raw);
        EXPECT_EQ(fromRawValue<SystemKey>(row.raw), row.key);
        EXPECT_EQ(systemKey::wireKey(row.key), "system." + std::string(row.raw));
        EXPECT_EQ(systemKey::symbol(row.key), row.symbol);
        EXPECT_EQ(systemKey::function(row.function), row.key);
        {
            testing::ScopedLanguages languages("en");
            EXPECT_EQ(systemKey::label(row.key), row.label);
        }
        {
            testing::ScopedLanguages languages("ko");
            EXPECT_EQ(systemKey::label(row.key), VemoLocalization::text(row.label, {}, korean));
        }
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
