#pragma once

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/geometry.hpp"
#include "halvorine/core/input/remote_input.hpp"
#include "halvorine/core/input/system_key.hpp"
#include "halvorine/engine/input/mouse_click_tracker.hpp"
#include "halvorine/engine/ports/display_list.hpp"
#include "halvorine/engine/ports/input_event_poster.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorine {

// Turns the controlling phone's input into desktop input: relative pointer
// moves and drags kept on the captured display, clicks with their double-
// and triple-click counts, scrolling, typed text, keys with modifiers and
// the system keys.
//
// Lives on the engine executor, whose clock times the clicks. Every action
// is posted whole before `handle` returns, and leaves no key down: only a
// mouse button stays held between a button-down and its button-up.
class InputController {
  public:
    // A character longer than this, in UTF-16 units, is not typed.
    static constexpr std::size_t maxCharacterUtf16 = 64;

    InputController(std::shared_ptr<InputEventPoster> poster, std::shared_ptr<Executor> clock);

    // Posts one action of the controlling phone; drops it while input is not
    // allowed, and when it is not valid.
    void handle(const RemoteInput& input);
    // Lets go of a held button where the pointer is, then of anything else
    // the poster still holds down; click counting starts afresh.
    void releaseAll();
    // Whether input can be posted now.
    bool allowed();

    // Where moves are kept: the display a capture begins on. Called each
    // time one begins; it stays in place after the capture ends.
    void setCapturedDisplay(std::uint32_t displayID, const Rect& bounds);
    // A fresh reading of the displays: the captured display's bounds follow
    // it, and before any capture the main display (the one listed first) is
    // where moves are kept.
    void displaysChanged(const std::vector<DisplayInfo>& displays);

    std::optional<std::uint32_t> displayID() const { return displayID_; }
    const Rect& bounds() const { return bounds_; }
    std::optional<MouseButton> heldButton() const { return heldButton_; }

  private:
    void move(const RemoteInput& input);
    void buttonDown(const RemoteInput& input);
    void buttonUp(const RemoteInput& input);
    void scroll(const RemoteInput& input);
    void text(const RemoteInput& input);
    void key(const RemoteInput& input);
    void pressKey(std::string_view name, const std::vector<std::string>& modifiers);
    void handleSystemKey(SystemKey key);
    // Posts the held button's button-up and forgets the press.
    void releaseHeldButton();
    void clearHeldButton();
    // Posts `down` only when `up` could be posted after it, so nothing goes
    // down that cannot come up again; true when `down` was posted.
    bool press(const InputEvent& down, const InputEvent& up);
    // Presses and releases: `up` follows once `down` went.
    void tap(const InputEvent& down, const InputEvent& up);

    // The pointer, or the middle of the bounds when it cannot be read.
    Point location();
    double uptime() const;

    std::shared_ptr<InputEventPoster> poster_;
    std::shared_ptr<Executor> clock_;
    Rect bounds_;
    std::optional<std::uint32_t> displayID_;
    std::optional<MouseButton> heldButton_;
    std::int64_t heldClickCount_ = 1;
    ModifierFlags heldFlags_;
    MouseClickTracker clicks_;
};

} // namespace halvorine
