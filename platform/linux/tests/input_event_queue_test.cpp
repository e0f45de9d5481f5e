// What waits to be handed to the desktop: moves and scrolls merge only with
// the one waiting right before them, the bound drops only moves whose place
// nothing needs, and keys, buttons and text always arrive whole and in order.
#include "halvorine/engine/testing/fake_input_event_poster.hpp"
#include "input_event_queue.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorine {
namespace {

using Lines = std::vector<std::string>;

PointerMoveEvent move(double x, double dx = 1, std::optional<MouseButton> dragging = std::nullopt) {
    return PointerMoveEvent{.to = {x, 0}, .delta = {dx, 0}, .dragging = dragging, .flags = {}};
}
ScrollEvent scroll(std::int32_t vertical, ModifierFlags flags = {}) {
    return ScrollEvent{.vertical = vertical, .horizontal = 0, .flags = flags};
}
KeyEvent key(std::uint16_t code, bool down) {
    return KeyEvent{.code = code, .down = down, .flags = {}};
}
MouseButtonEvent button(bool down) {
    return MouseButtonEvent{
        .button = MouseButton::left, .down = down, .at = {}, .clickCount = 1, .flags = {}};
}

Lines lines(std::vector<InputEventQueue::Item> items) {
    Lines out;
    for (const auto& item : items) {
        if (const auto* event = std::get_if<InputEvent>(&item)) {
            out.push_back(testing::describe(*event));
        } else {
            out.push_back("release all");
        }
    }
    return out;
}

TEST(InputEventQueue, MergesOnlyWithTheEventWaitingRightBefore) {
    const ModifierFlags shift = ModifierFlags{}.with(Modifier::shift);
    struct Case {
        const char* name;
        std::vector<InputEvent> pushed;
        Lines waiting;
    };
    const std::vector<Case> cases = {
        {"moves: the latest place, the distances added",
         {move(1), move(2), move(5, 3)},
         {"move to 5,0 by 5,0"}},
        {"scrolls: the amounts added", {scroll(3), scroll(-1), scroll(40)}, {"scroll 42,0"}},
        {"a drag does not merge with a move",
         {move(1), move(2, 1, MouseButton::left), move(3, 1, MouseButton::left)},
         {"move to 1,0 by 1,0", "move to 3,0 by 2,0 dragging left"}},
        {"a scroll with other modifiers stays apart",
         {scroll(1), scroll(1, shift), scroll(1, shift)},
         {"scroll 1,0", "scroll 2,0 [shift]"}},
        {"never across a key, a button or a scroll",
         {move(1), key(30, true), move(2), button(true), move(3), scroll(1), move(4), key(30, false),
          scroll(1)},
         {"move to 1,0 by 1,0", "key 30 down", "move to 2,0 by 1,0", "left down at 0,0", "move to 3,0 by 1,0",
          "scroll 1,0", "move to 4,0 by 1,0", "key 30 up", "scroll 1,0"}},
        {"characters each on their own", {CharacterEvent{"a"}, CharacterEvent{"a"}}, {"type a", "type a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputEventQueue queue;
        for (const InputEvent& event : c.pushed) {
            EXPECT_TRUE(queue.push(event));
        }
        EXPECT_EQ(queue.size(), c.waiting.size());
        EXPECT_EQ(lines(queue.take()), c.waiting);
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(lines(queue.take()), Lines{});
    }

    // A release between two moves keeps them apart; two releases are one.
    InputEventQueue queue;
    queue.push(move(1));
    queue.pushReleaseAll();
    queue.pushReleaseAll();
    queue.push(move(2));
    EXPECT_EQ(lines(queue.take()), (Lines{"move to 1,0 by 1,0", "release all", "move to 2,0 by 1,0"}));
}

// A flood of keys with moves between them, four waiting at most: the
// oldest moves go, every key stays, and the pointer still ends at the last
// move. A move before a click or a scroll stays: the click lands there.
TEST(InputEventQueue, BeyondTheBoundOnlyMovesWhosePlaceNothingNeedsGo) {
    InputEventQueue queue(4, 100);
    for (int i = 1; i <= 5; ++i) {
        queue.push(move(i));
        queue.push(key(30, i % 2 == 1));
    }
    EXPECT_EQ(lines(queue.take()), (Lines{"key 30 down", "key 30 up", "key 30 down", "key 30 up",
                                          "move to 5,0 by 1,0", "key 30 down"}));

    EXPECT_EQ(queue.dropped(), 4u);

    InputEventQueue clicks(4, 100);
    for (const InputEvent& event :
         std::vector<InputEvent>{move(1), button(true), move(2, 1, MouseButton::left), button(false), move(3),
                                 scroll(5), move(4), key(30, true), move(5)}) {
        clicks.push(event);
    }
    EXPECT_EQ(clicks.dropped(), 1u);
    EXPECT_EQ(
        lines(clicks.take()),
        (Lines{"move to 1,0 by 1,0", "left down at 0,0", "move to 2,0 by 1,0 dragging left", "left up at 0,0",
               "move to 3,0 by 1,0", "scroll 5,0", "key 30 down", "move to 5,0 by 1,0"}));
}

TEST(InputEventQueue, AtItsLimitRefusesNewEventsButNeverARelease) {
    InputEventQueue queue(4, 4 + InputEventQueue::releaseReserve + 2);
    std::size_t accepted = 0;
    for (int i = 0; i < 1000; ++i) {
        if (!queue.hasRoom()) {
            break;
        }
        accepted += queue.push(key(30, i % 2 == 0)) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 6u) << "room kept for the releases";
    for (std::size_t i = 0; i < InputEventQueue::releaseReserve; ++i) {
        EXPECT_TRUE(queue.push(key(30, false)));
    }
    EXPECT_FALSE(queue.push(key(31, true)));
    EXPECT_FALSE(queue.push(move(1)));
    queue.pushReleaseAll();
    const auto items = queue.take();
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(std::holds_alternative<InputEventQueue::ReleaseAll>(items.back()));
    EXPECT_TRUE(queue.hasRoom());
}

} // namespace
} // namespace halvorine
