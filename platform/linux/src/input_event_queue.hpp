#pragma once

#include "halvorine/engine/ports/input_event_poster.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

namespace halvorine {

// The input a poster has taken and not yet handed to the desktop, for a
// poster that hands it over on a thread of its own. A phone can send input
// faster than any desktop takes it; what waits is kept small without losing
// what a person meant:
//
// - A pointer move that follows a waiting move with the same button and
//   modifiers replaces it (the pointer ends where the later one goes; the
//   distances add up), and a scroll that follows a waiting scroll with the
//   same modifiers adds its amounts to it. Nothing merges across another
//   event, so what arrives keeps its order.
// - Beyond `bound` waiting items the oldest waiting move goes whose place
//   nothing needs: a later move waits, and no button, scroll or release
//   between them happens where it left the pointer. The pointer still ends
//   where the last move puts it, and every click lands where it was made.
//   Keys, buttons, scrolls, characters and system keys are never dropped;
//   only at `limit` items, which no person's input reaches, are new events
//   refused, and hasRoom() says so before a caller presses anything whose
//   release would then have no room.
//
// Not thread-safe: its owner guards it.
class InputEventQueue {
  public:
    // Marks where everything pressed so far is let go.
    struct ReleaseAll {
        friend bool operator==(const ReleaseAll&, const ReleaseAll&) = default;
    };
    using Item = std::variant<InputEvent, ReleaseAll>;

    static constexpr std::size_t defaultBound = 1024;
    static constexpr std::size_t defaultLimit = 65536;
    // Room kept below the limit for the releases of what hasRoom() let go
    // down: a key with every modifier is ten events.
    static constexpr std::size_t releaseReserve = 64;

    explicit InputEventQueue(std::size_t bound = defaultBound, std::size_t limit = defaultLimit);

    // False when the event was refused (the queue is at its limit).
    bool push(InputEvent event);
    void pushReleaseAll();
    // Whether an event pushed now would still leave room for the releases
    // of what goes down before it.
    bool hasRoom() const;

    // Everything waiting, oldest first; the queue is empty after it.
    std::vector<Item> take();
    bool empty() const { return waiting_ == 0; }
    std::size_t size() const { return waiting_; }
    // Moves dropped to keep within the bound, since the start.
    std::uint64_t dropped() const { return dropped_; }

  private:
    // A dropped move stays in place, marked, until take(): the rest keep
    // their places, so the places noted below stay valid.
    struct Slot {
        Item item;
        bool dropped = false;
    };

    bool merge(const InputEvent& event);
    void add(Item item);
    void shed();

    std::size_t bound_;
    std::size_t limit_;
    std::deque<Slot> slots_;
    // The places of the moves that may go, oldest first, and of the last
    // move, counted from the first slot; whether something happened at the
    // pointer since that last move.
    std::deque<std::size_t> superseded_;
    std::optional<std::size_t> lastMove_;
    bool pointerUsed_ = false;
    std::size_t waiting_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace halvorine
