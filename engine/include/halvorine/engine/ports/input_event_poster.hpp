#pragma once

#include "halvorine/core/base/geometry.hpp"
#include "halvorine/core/input/system_key.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace halvorine {

enum class MouseButton { left, right };

// The four modifiers, in the order they are pressed (and released in
// reverse).
enum class Modifier : std::uint8_t { control, option, shift, command };
inline constexpr std::array<Modifier, 4> modifierOrder{Modifier::control, Modifier::option, Modifier::shift,
                                                       Modifier::command};

// The key each modifier is pressed as, a Linux input event code: a key
// event with this code presses the modifier. The phone's command key acts as
// Control, so that its shortcuts (command-C) do what they do on Linux; it is
// the right-hand Control key, so that with "control" in the same list two
// keys go down and each comes up on its own. A desktop whose keyboard puts a
// modifier elsewhere (an option that makes right Control a Compose key)
// posts it on a key that makes it there.
constexpr std::uint16_t modifierKey(Modifier modifier) {
    switch (modifier) {
    case Modifier::control:
        return 29; // KEY_LEFTCTRL
    case Modifier::option:
        return 56; // KEY_LEFTALT
    case Modifier::shift:
        return 42; // KEY_LEFTSHIFT
    case Modifier::command:
        return 97; // KEY_RIGHTCTRL
    }
    return 0;
}

// The modifier a key event with this code presses, if any.
constexpr std::optional<Modifier> modifierOfKey(std::uint16_t code) {
    for (const Modifier m : modifierOrder) {
        if (modifierKey(m) == code) {
            return m;
        }
    }
    return std::nullopt;
}

// The modifiers held with an event.
class ModifierFlags {
  public:
    constexpr ModifierFlags() = default;
    constexpr bool contains(Modifier m) const { return (bits_ & bit(m)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr ModifierFlags with(Modifier m) const { return ModifierFlags(bits_ | bit(m)); }
    constexpr ModifierFlags without(Modifier m) const { return ModifierFlags(bits_ & ~bit(m)); }
    friend constexpr bool operator==(ModifierFlags, ModifierFlags) = default;

  private:
    constexpr explicit ModifierFlags(std::uint8_t bits) : bits_(bits) {}
    static constexpr std::uint8_t bit(Modifier m) {
        return static_cast<std::uint8_t>(1u << static_cast<int>(m));
    }
    std::uint8_t bits_ = 0;
};

// The pointer goes to `to`, in the desktop's coordinates; with a button
// held the move is a drag of that button.
struct PointerMoveEvent {
    Point to{};
    // The distance actually moved, in whole points.
    Point delta{};
    std::optional<MouseButton> dragging{};
    ModifierFlags flags{};
    friend bool operator==(const PointerMoveEvent&, const PointerMoveEvent&) = default;
};

struct MouseButtonEvent {
    MouseButton button = MouseButton::left;
    bool down = true;
    Point at{};
    // 1 for a single click, 2 for a double click, 3 for a triple one.
    std::int64_t clickCount = 1;
    ModifierFlags flags{};
    friend bool operator==(const MouseButtonEvent&, const MouseButtonEvent&) = default;
};

// Scroll amounts in pixels: positive `vertical` scrolls up, positive
// `horizontal` scrolls left (the phone sends them so).
struct ScrollEvent {
    std::int32_t vertical = 0;
    std::int32_t horizontal = 0;
    ModifierFlags flags{};
    friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};

// A key by its position: a Linux input event code (KEY_A is 30), whatever
// the keyboard layout makes of it. Modifiers come as key events of their
// own; `flags` says which of them are down at this point.
struct KeyEvent {
    std::uint16_t code = 0;
    bool down = true;
    ModifierFlags flags{};
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Types one user-perceived character (UTF-8), pressed and released, with no
// modifier: text arrives as characters, not as keys.
struct CharacterEvent {
    std::string character{};
    friend bool operator==(const CharacterEvent&, const CharacterEvent&) = default;
};

// A system key that is no key combination: brightness, media and volume
// keys, dictation and focus.
struct SystemKeyEvent {
    SystemKey key = SystemKey::mute;
    bool down = true;
    friend bool operator==(const SystemKeyEvent&, const SystemKeyEvent&) = default;
};

// The phone's key that switches input sources, pressed as the desktop's own
// shortcut for that: desktops differ (GNOME's is Super-Space), and some let
// the user choose it.
struct InputSourceKeyEvent {
    bool down = true;
    friend bool operator==(const InputSourceKeyEvent&, const InputSourceKeyEvent&) = default;
};

using InputEvent = std::variant<PointerMoveEvent, MouseButtonEvent, ScrollEvent, KeyEvent, CharacterEvent,
                                SystemKeyEvent, InputSourceKeyEvent>;

// Posts input events to the desktop as if a local mouse and keyboard made
// them, in the order they are posted. Called on the engine thread only; a
// poster may hand the events over later, on a thread of its own.
class InputEventPoster {
  public:
    virtual ~InputEventPoster() = default;

    // Whether events can be posted right now.
    virtual bool allowed() = 0;
    // Where the pointer is, in the desktop's coordinates; none when it
    // cannot be read.
    virtual std::optional<Point> pointerLocation() = 0;
    // The longest time between two clicks that still makes a double click,
    // in seconds, as the desktop is set up.
    virtual double doubleClickInterval() = 0;
    // Whether this event could be posted: the desktop has a way to express
    // it. A caller asks before pressing something whose release it cannot
    // post otherwise.
    virtual bool canPost(const InputEvent& event) = 0;
    // Posts the event, or queues it to be posted; false when it could not
    // be.
    virtual bool post(const InputEvent& event) = 0;
    // Releases every key and button this poster pressed and has not
    // released yet (after the events posted before), and forgets what it
    // kept for the events to come.
    virtual void releaseAll() = 0;
};

} // namespace halvorine
