// The input controller over a fake desktop that keeps what is posted: click
// counting, pointer moves kept on the display, scrolling, text, keys with
// their modifiers, the system keys, and what happens to presses whose
// release the desktop cannot post.
#include "halvorine/core/input/remote_keyboard.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/input/input_controller.hpp"
#include "halvorine/engine/input/key_positions.hpp"
#include "halvorine/engine/input/pointer_motion.hpp"
#include "halvorine/engine/testing/fake_input_event_poster.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using Action = RemoteInput::Action;
using Lines = std::vector<std::string>;
using testing::FakeInputEventPoster;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

RemoteInput act(Action action, double x = 0, double y = 0, std::string value = "",
                std::vector<std::string> modifiers = {}) {
    return RemoteInput{action, x, y, std::move(value), std::move(modifiers)};
}

RemoteInput key(std::string value, std::vector<std::string> modifiers = {}) {
    return act(Action::key, 0, 0, std::move(value), std::move(modifiers));
}

RemoteInput text(std::string value) {
    return act(Action::text, 0, 0, std::move(value));
}

// The controller on the manual clock, pointed at a 1920 × 1080 display.
struct Rig {
    ManualContext context;
    std::shared_ptr<FakeInputEventPoster> desktop = std::make_shared<FakeInputEventPoster>();
    InputController input{desktop, context.makeExecutor()};

    Rig() { input.setCapturedDisplay(1, {0, 0, 1920, 1080}); }

    void pointAt(double x, double y) { desktop->pointer = Point{x, y}; }
    void click(std::vector<std::string> modifiers = {}, std::string button = "") {
        input.handle(act(Action::buttonDown, 0, 0, button, modifiers));
        input.handle(act(Action::buttonUp, 0, 0, button, modifiers));
    }
    // The click counts of the button-downs posted so far.
    std::vector<std::int64_t> clickCounts() const {
        std::vector<std::int64_t> counts;
        for (const InputEvent& event : desktop->posted) {
            if (const auto* click = std::get_if<MouseButtonEvent>(&event); click && click->down) {
                counts.push_back(click->clickCount);
            }
        }
        return counts;
    }
    Lines posted() const { return desktop->lines(); }
};

TEST(MouseClickTracker, CountsClicksThatFollowQuicklyInPlace) {
    struct Case {
        const char* name;
        // Runs after the first click, before each later one.
        std::function<void(Rig&)> between;
        int clicks;
        std::vector<std::int64_t> counts;
    };
    auto wait = [](auto duration) { return [duration](Rig& rig) { rig.context.advance(duration); }; };
    const std::vector<Case> cases = {
        {.name = "quick clicks 3 points apart count up to three and stay there",
         .between =
             [](Rig& rig) {
                 const bool odd = rig.clickCounts().size() % 2 == 1;
                 rig.pointAt(odd ? 103 : 100, 100);
             },
         .clicks = 4,
         .counts = {1, 2, 3, 3}},
        {.name = "exactly the tolerance and the interval still chain",
         .between =
             [](Rig& rig) {
                 rig.context.advance(500ms);
                 rig.pointAt(100, rig.desktop->pointer->y + 4);
             },
         .clicks = 3,
         .counts = {1, 2, 3}},
        {.name = "5 points apart",
         .between = [](Rig& rig) { rig.pointAt(105, 100); },
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "later than the desktop's double-click time",
         .between = wait(501ms),
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "a shorter double-click time set on the desktop",
         .between =
             [](Rig& rig) {
                 rig.desktop->interval = 0.2;
                 rig.context.advance(300ms);
             },
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "a scroll between",
         .between = [](Rig& rig) { rig.input.handle(act(Action::scroll, 0, 1)); },
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "typing between",
         .between = [](Rig& rig) { rig.input.handle(text("a")); },
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "a key between",
         .between = [](Rig& rig) { rig.input.handle(key("escape")); },
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "an unknown key between still breaks the chain",
         .between = [](Rig& rig) { rig.input.handle(key("A")); },
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "a move away and back",
         .between =
             [](Rig& rig) {
                 rig.input.handle(act(Action::move, 10, 0));
                 rig.input.handle(act(Action::move, -10, 0));
             },
         .clicks = 2,
         .counts = {1, 1}},
        {.name = "a small move",
         .between = [](Rig& rig) { rig.input.handle(act(Action::move, 2, 2)); },
         .clicks = 2,
         .counts = {1, 2}},
        {.name = "release all",
         .between = [](Rig& rig) { rig.input.releaseAll(); },
         .clicks = 2,
         .counts = {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.pointAt(100, 100);
        rig.click();
        for (int i = 1; i < c.clicks; ++i) {
            c.between(rig);
            rig.click();
        }
        EXPECT_EQ(rig.clickCounts(), c.counts);
    }
}

TEST(MouseClickTracker, OnlyTheSameButtonAndModifiersChain) {
    Rig rig;
    rig.click({"shift"});
    rig.click({"command"});
    rig.click({"command"}, "right");
    rig.click({"command"}, "right");
    rig.click({"command", "shift"});
    rig.click({"shift", "command", "shift"});
    EXPECT_EQ(rig.clickCounts(), (std::vector<std::int64_t>{1, 1, 1, 2, 1, 2}));
}

TEST(MouseClickTracker, APressHeldLongOrDraggedAwayDoesNotChain) {
    Rig rig;
    rig.input.handle(act(Action::buttonDown));
    rig.context.advance(600ms);
    rig.input.handle(act(Action::buttonUp));
    rig.click();

    // Dragged away and back again before the release.
    rig.context.advance(1s);
    rig.input.handle(act(Action::buttonDown));
    rig.input.handle(act(Action::move, 20, 0));
    rig.input.handle(act(Action::move, -20, 0));
    rig.input.handle(act(Action::buttonUp));
    rig.click();
    EXPECT_EQ(rig.clickCounts(), (std::vector<std::int64_t>{1, 1, 1, 1}));
}

TEST(PointerMotion, KeepsThePointerOnTheDisplay) {
    const Rect display{0, 0, 1920, 1080};
    const Rect second{1920, -200, 1280, 1024};
    struct Case {
        const char* name;
        Point from;
        Point delta;
        Rect bounds;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"right across the display", {960, 540}, {10000, 0}, display, "move to 1919,540 by 959,0"},
        {"up and left past the corner", {960, 540}, {-10000, -10000}, display, "move to 0,0 by -960,-540"},
        {"onto a display right of the main one", {100, 100}, {3, 4}, second, "move to 1920,104 by 1820,4"},
        {"to the last row of a display", {2000, 0}, {0, 5000}, second, "move to 2000,823 by 0,823"},
        {"halves round away from zero", {960, 540}, {0.5, -0.5}, display, "move to 960.5,539.5 by 1,-1"},
        {"nothing", {960, 540}, {0, 0}, display, "move to 960,540 by 0,0"},
        {"a point one wide", {5, 5}, {10, 10}, {0, 0, 1, 1}, "move to 0,0 by -5,-5"},
        {"a pointer far outside", {-2147483646, 0}, {0, 0}, display, "move to 0,0 by 2147483646,0"},
        {"too far to tell", {-2147483647, 0}, {0, 0}, display, std::nullopt},
        {"bounds less than a point wide", {0, 0}, {1, 1}, {0, 0, 0.5, 1080}, std::nullopt},
        {"bounds less than a point high", {0, 0}, {1, 1}, {0, 0, 1920, 0}, std::nullopt},
        {"a pointer that is not a number", {nan, 0}, {1, 1}, display, std::nullopt},
        {"an infinite delta", {0, 0}, {infinity, 1}, display, std::nullopt},
        {"bounds that are not numbers", {0, 0}, {1, 1}, {0, 0, nan, 1080}, std::nullopt},
        {"infinite bounds", {0, 0}, {1, 1}, {-infinity, 0, 1920, 1080}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = PointerMotion::event(c.from, c.delta, c.bounds, std::nullopt);
        EXPECT_EQ(event ? std::optional(testing::describe(*event)) : std::nullopt, c.expected);
    }
    const auto drag = PointerMotion::event({0, 0}, {1, 1}, display, MouseButton::right);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->dragging, MouseButton::right);
}

TEST(InputController, MovesAndDragsStayOnTheCapturedDisplay) {
    Rig rig;
    rig.input.handle(act(Action::move, 10000, 0, "", {"option"}));
    rig.input.handle(act(Action::buttonDown));
    rig.input.handle(act(Action::move, -19, -40));
    rig.input.handle(act(Action::buttonUp));
    rig.input.handle(act(Action::buttonDown, 0, 0, "right"));
    rig.input.handle(act(Action::move, 0, 10000));
    rig.input.releaseAll();
    EXPECT_EQ(rig.posted(), (Lines{
                                "move to 1919,540 by 959,0 [option]",
                                "left down at 1919,540",
                                "move to 1900,500 by -19,-40 dragging left",
                                "left up at 1900,500",
                                "right down at 1900,500",
                                "move to 1900,1079 by 0,579 dragging right",
                                "right up at 1900,1079",
                            }));
    EXPECT_TRUE(rig.desktop->held().empty());
}

TEST(InputController, KeepsMovesWhereTheDisplaysAre) {
    const std::vector<DisplayInfo> displays = {
        {.id = 7, .name = "main", .bounds = {0, 0, 1280, 800}, .primary = true},
        {.id = 9, .name = "side", .bounds = {1280, 0, 1920, 1080}},
    };
    ManualContext context;
    auto desktop = std::make_shared<FakeInputEventPoster>();
    InputController input(desktop, context.makeExecutor());
    auto moveFar = [&] {
        desktop->pointer = Point{100, 100};
        desktop->posted.clear();
        input.handle(act(Action::move, 10000, 10000));
        return desktop->lines();
    };
    EXPECT_EQ(moveFar(), Lines{}) << "no display read yet";

    input.displaysChanged(displays);
    EXPECT_EQ(moveFar(), Lines{"move to 1279,799 by 1179,699"}) << "the main display before any capture";

    input.setCapturedDisplay(9, displays[1].bounds);
    EXPECT_EQ(moveFar(), Lines{"move to 3199,1079 by 3099,979"});

    input.displaysChanged({displays[0], {.id = 9, .name = "side", .bounds = {1280, 0, 1024, 768}}});
    EXPECT_EQ(moveFar(), Lines{"move to 2303,767 by 2203,667"}) << "the captured display's new size";

    input.displaysChanged({displays[0]});
    EXPECT_EQ(moveFar(), Lines{"move to 2303,767 by 2203,667"}) << "a display that went keeps its bounds";
    EXPECT_EQ(input.displayID(), 9u);

    // Where the pointer cannot be read, the middle of the display stands in.
    desktop->pointer.reset();
    desktop->posted.clear();
    input.handle(act(Action::move, 1, -1));
    EXPECT_EQ(desktop->lines(), Lines{"move to 1793,383 by 1,-1"});
}

TEST(InputController, ButtonsByTheirRules) {
    struct Case {
        const char* name;
        std::vector<RemoteInput> inputs;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {.name = "only exactly right is the right button",
         .inputs = {act(Action::buttonDown, 0, 0, "right"), act(Action::buttonUp),
                    act(Action::buttonDown, 0, 0, "Right"), act(Action::buttonUp, 0, 0, "right"),
                    act(Action::buttonDown, 0, 0, "right "), act(Action::buttonUp)},
         .expected = {"right down at 960,540", "right up at 960,540", "left down at 960,540",
                      "left up at 960,540", "left down at 960,540 x2", "left up at 960,540 x2"}},
        {.name = "the release carries its own modifiers",
         .inputs = {act(Action::buttonDown, 0, 0, "", {"shift", "command"}),
                    act(Action::buttonUp, 0, 0, "", {"option"})},
         .expected = {"left down at 960,540 [shift command]", "left up at 960,540 [option]"}},
        {.name = "a button-up without a press posts nothing",
         .inputs = {act(Action::buttonUp), act(Action::buttonUp, 0, 0, "right")},
         .expected = {}},
        {.name = "a second press lets go of the first with its count and modifiers",
         .inputs = {act(Action::buttonDown), act(Action::buttonUp),
                    act(Action::buttonDown, 0, 0, "", {"shift"}), act(Action::buttonDown, 0, 0, "right"),
                    act(Action::buttonUp, 0, 0, "right")},
         .expected = {"left down at 960,540", "left up at 960,540", "left down at 960,540 [shift]",
                      "left up at 960,540 [shift]", "right down at 960,540", "right up at 960,540"}},
        {.name = "the release-all action",
         .inputs = {act(Action::buttonDown, 0, 0, "", {"control"}),
                    act(Action::buttonUp, 0, 0, "", {"control"}),
                    act(Action::buttonDown, 0, 0, "", {"control"}), act(Action::releaseAll),
                    act(Action::releaseAll)},
         .expected = {"left down at 960,540 [control]", "left up at 960,540 [control]",
                      "left down at 960,540 x2 [control]", "left up at 960,540 x2 [control]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (const RemoteInput& input : c.inputs) {
            rig.input.handle(input);
        }
        EXPECT_EQ(rig.posted(), c.expected);
        EXPECT_EQ(rig.input.heldButton(), std::nullopt);
    }
}

TEST(InputController, ReleaseAllLetsGoOfTheHeldButtonAndAnythingTheDesktopHolds) {
    Rig rig;
    rig.input.releaseAll();
    EXPECT_EQ(rig.posted(), Lines{});
    EXPECT_EQ(rig.desktop->releases, 1) << "keys the desktop may still hold";

    rig.input.handle(act(Action::buttonDown, 0, 0, "right", {"shift"}));
    rig.input.handle(act(Action::move, 5, 5));
    rig.input.releaseAll();
    EXPECT_EQ(rig.posted(), (Lines{"right down at 960,540 [shift]", "move to 965,545 by 5,5 dragging right",
                                   "right up at 965,545 [shift]"}));
    EXPECT_EQ(rig.desktop->releases, 2);
    EXPECT_EQ(rig.input.heldButton(), std::nullopt);
}

TEST(InputController, ScrollsByWholePixels) {
    Rig rig;
    for (const auto& [x, y] :
         std::vector<std::pair<double, double>>{{0, 2.5}, {0, -2.5}, {0, 0}, {-1.49, 10000}}) {
        rig.input.handle(act(Action::scroll, x, y));
    }
    rig.input.handle(act(Action::scroll, 3, 0, "", {"control", "nothing"}));
    EXPECT_EQ(rig.posted(),
              (Lines{"scroll 3,0", "scroll -3,0", "scroll 0,0", "scroll 10000,-1", "scroll 0,3 [control]"}));
}

TEST(InputController, TypesTextOneCharacterAtATime) {
    const std::string e = "e";
    std::string marks63;
    for (int i = 0; i < 63; ++i) {
        marks63 += "\xCC\x81"; // combining acute accent
    }
    struct Case {
        const char* name;
        std::string text;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"one accented letter", "\xC3\xA9", {"type \xC3\xA9"}},
        {"an emoji of two units", "\xF0\x9F\x91\x8D", {"type \xF0\x9F\x91\x8D"}},
        {"letters, Hangul, a space and an emoji",
         "h\xC3\xA9llo \xED\x95\x9C \xF0\x9F\x91\x8D",
         {"type h", "type \xC3\xA9", "type l", "type l", "type o", "type  ", "type \xED\x95\x9C", "type  ",
          "type \xF0\x9F\x91\x8D"}},
        {"a line break of two scalars is one character", "a\r\nb", {"type a", "type \r\n", "type b"}},
        {"a character of 64 units", e + marks63, {"type " + e + marks63}},
        {"a character of 65 units is skipped", "a" + e + marks63 + "\xCC\x81" + "b", {"type a", "type b"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.input.handle(text(c.text));
        EXPECT_EQ(rig.posted(), c.expected);
    }
}

TEST(InputController, PressesKeysWithTheirModifiersInOrder) {
    struct Case {
        const char* name;
        RemoteInput input;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {.name = "shift and command around c",
         .input = key("c", {"shift", "command"}),
         .expected = {"key 42 down [shift]", "key 97 down [shift command]", "key 46 down [shift command]",
                      "key 46 up [shift command]", "key 97 up [shift]", "key 42 up"}},
        {.name = "all four, in the table's order",
         .input = key("a", {"command", "shift", "option", "control"}),
         .expected = {"key 29 down [control]", "key 56 down [control option]",
                      "key 42 down [control option shift]", "key 97 down [control option shift command]",
                      "key 30 down [control option shift command]",
                      "key 30 up [control option shift command]", "key 97 up [control option shift]",
                      "key 42 up [control option]", "key 56 up [control]", "key 29 up"}},
        {.name = "duplicates and unknown names add nothing",
         .input = key("return", {"shift", "hyper", "shift"}),
         .expected = {"key 42 down [shift]", "key 28 down [shift]", "key 28 up [shift]", "key 42 up"}},
        {.name = "the input-source key is the desktop's, whatever the modifiers",
         .input = key("inputSource", {"shift", "option"}),
         .expected = {"inputSource down", "inputSource up"}},
        {.name = "a key by its position", .input = key("q"), .expected = {"key 16 down", "key 16 up"}},
        {.name = "the last function key", .input = key("f12"), .expected = {"key 88 down", "key 88 up"}},
        {.name = "volume up, modifiers ignored",
         .input = key("system.volumeUp", {"shift"}),
         .expected = {"volumeUp down", "volumeUp up"}},
        {.name = "Mission Control is control-up",
         .input = key("system.missionControl"),
         .expected = {"key 29 down [control]", "key 103 down [control]", "key 103 up [control]",
                      "key 29 up"}},
        {.name = "Spotlight is command-space",
         .input = key("system.spotlight"),
         .expected = {"key 97 down [command]", "key 57 down [command]", "key 57 up [command]", "key 97 up"}},
        {.name = "dictation is the desktop's to post",
         .input = key("system.dictation"),
         .expected = {"dictation down", "dictation up"}},
        {.name = "an unknown system key", .input = key("system.unknown"), .expected = {}},
        {.name = "the system prefix alone", .input = key("system."), .expected = {}},
        {.name = "a system key's bare name", .input = key("volumeUp"), .expected = {}},
        {.name = "an upper-case letter", .input = key("A", {"shift"}), .expected = {}},
        {.name = "a modifier as a key", .input = key("shift"), .expected = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.input.handle(c.input);
        EXPECT_EQ(rig.posted(), c.expected);
        EXPECT_TRUE(rig.desktop->held().empty());
    }
}

// The desktop may have no way to post an event (no key for it, a lost
// connection). Whatever it refuses, nothing goes down that does not come up.
TEST(InputController, PressesNothingWhoseReleaseCannotBePosted) {
    auto isKey = [](std::uint16_t code, bool down) {
        return [code, down](const InputEvent& e) {
            const auto* key = std::get_if<KeyEvent>(&e);
            return key && key->code == code && key->down == down;
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const InputEvent&)> refuse;
        RemoteInput input;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {.name = "shift's release: the key goes without shift's press but keeps its flags",
         .refuse = isKey(42, false),
         .input = key("c", {"shift", "command"}),
         .expected = {"key 97 down [shift command]", "key 46 down [shift command]",
                      "key 46 up [shift command]", "key 97 up [shift]"}},
        {.name = "shift's press: the rest still goes",
         .refuse = isKey(42, true),
         .input = key("c", {"shift", "command"}),
         .expected = {"key 97 down [shift command]", "key 46 down [shift command]",
                      "key 46 up [shift command]", "key 97 up [shift]"}},
        {.name = "the key's release: only the modifiers",
         .refuse = isKey(46, false),
         .input = key("c", {"command"}),
         .expected = {"key 97 down [command]", "key 97 up"}},
        {.name = "a system key's release",
         .refuse = [](const InputEvent& e) { return std::holds_alternative<SystemKeyEvent>(e); },
         .input = key("system.mute"),
         .expected = {}},
        {.name = "the input-source key's release",
         .refuse = [](const InputEvent& e) { return std::holds_alternative<InputSourceKeyEvent>(e); },
         .input = key("inputSource"),
         .expected = {}},
        {.name = "a button's release",
         .refuse =
             [](const InputEvent& e) {
                 const auto* click = std::get_if<MouseButtonEvent>(&e);
                 return click && !click->down;
             },
         .input = act(Action::buttonDown),
         .expected = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.desktop->refuse = c.refuse;
        rig.input.handle(c.input);
        EXPECT_EQ(rig.posted(), c.expected);
        EXPECT_TRUE(rig.desktop->held().empty());
    }
}

TEST(InputController, DropsEverythingWhileNotAllowedAndWhatIsNotValid) {
    const std::vector<RemoteInput> everything = {
        act(Action::move, 1, 1),
        act(Action::buttonDown),
        act(Action::buttonUp),
        act(Action::scroll, 0, 1),
        text("a"),
        key("a"),
        key("system.mute"),
        act(Action::releaseAll),
    };
    Rig rig;
    rig.desktop->allow = false;
    for (const RemoteInput& input : everything) {
        rig.input.handle(input);
    }
    EXPECT_EQ(rig.posted(), Lines{});
    EXPECT_EQ(rig.desktop->releases, 0);
    EXPECT_FALSE(rig.input.allowed());

    rig.desktop->allow = true;
    EXPECT_TRUE(rig.input.allowed());
    const std::vector<RemoteInput> invalid = {
        act(Action::move, nan, 0),
        act(Action::move, 10000.5, 0),
        act(Action::scroll, 0, -infinity),
        act(Action::buttonDown, 0, 0, "", {"shift", "shift", "shift", "shift", "shift"}),
        text(std::string(4097, 'a')),
    };
    for (const RemoteInput& input : invalid) {
        rig.input.handle(input);
    }
    EXPECT_EQ(rig.posted(), Lines{});
    rig.input.handle(text(std::string(4096, 'a')));
    EXPECT_EQ(rig.posted().size(), 4096u);
}

TEST(KeyPositions, EveryKeyOfThePhoneHasAPlaceOfItsOwn) {
    std::set<std::uint16_t> codes;
    for (const auto& [name, virtualKey] : RemoteKeyboard::keyCodes()) {
        SCOPED_TRACE(name);
        const auto code = KeyPositions::linuxCode(virtualKey);
        ASSERT_TRUE(code);
        EXPECT_TRUE(codes.insert(*code).second) << "shared with another key";
        for (const Modifier m : modifierOrder) {
            EXPECT_NE(*code, modifierKey(m));
        }
    }
    EXPECT_EQ(KeyPositions::linuxCode(10), std::nullopt) << "the key left of 1 on ISO keyboards";
    EXPECT_EQ(KeyPositions::linuxCode(55), std::nullopt) << "modifiers come from their own table";
}

} // namespace
} // namespace halvorine
