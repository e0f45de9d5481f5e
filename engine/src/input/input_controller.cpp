#include "halvorine/engine/input/input_controller.hpp"

#include "halvorine/core/base/unicode.hpp"
#include "halvorine/core/input/remote_keyboard.hpp"
#include "halvorine/engine/input/key_positions.hpp"
#include "halvorine/engine/input/pointer_motion.hpp"

#include <chrono>
#include <cmath>
#include <utility>

namespace halvorine {

InputController::InputController(std::shared_ptr<InputEventPoster> poster, std::shared_ptr<Executor> clock)
    : poster_(std::move(poster)), clock_(std::move(clock)) {}

bool InputController::allowed() {
    return poster_->allowed();
}

void InputController::setCapturedDisplay(std::uint32_t displayID, const Rect& bounds) {
    displayID_ = displayID;
    bounds_ = bounds;
}

// A display that is gone keeps its last bounds: the capture that follows
// the change points input at its own display.
void InputController::displaysChanged(const std::vector<DisplayInfo>& displays) {
    for (const DisplayInfo& display : displays) {
        if (displayID_ ? display.id == *displayID_ : display.id == displays.front().id) {
            bounds_ = display.bounds;
            return;
        }
    }
}

void InputController::handle(const RemoteInput& input) {
    if (!poster_->allowed() || !input.isValid()) {
        return;
    }
    switch (input.action) {
    case RemoteInput::Action::move:
        move(input);
        break;
    case RemoteInput::Action::buttonDown:
        buttonDown(input);
        break;
    case RemoteInput::Action::buttonUp:
        buttonUp(input);
        break;
    case RemoteInput::Action::scroll:
        scroll(input);
        break;
    case RemoteInput::Action::text:
        text(input);
        break;
    case RemoteInput::Action::key:
        key(input);
        break;
    case RemoteInput::Action::releaseAll:
        releaseAll();
        break;
    }
}

void InputController::releaseAll() {
    if (heldButton_) {
        releaseHeldButton();
    }
    clearHeldButton();
    clicks_.cancel();
    poster_->releaseAll();
}

void InputController::move(const RemoteInput& input) {
    auto event = PointerMotion::event(location(), {input.x, input.y}, bounds_, heldButton_);
    if (!event) {
        return;
    }
    event->flags = MouseClickTracker::flags(input.modifiers);
    clicks_.moved(event->to);
    poster_->post(*event);
}

void InputController::buttonDown(const RemoteInput& input) {
    if (heldButton_) {
        releaseHeldButton();
        clearHeldButton();
        clicks_.cancel();
    }
    const MouseButton button = input.value == "right" ? MouseButton::right : MouseButton::left;
    const Point at = location();
    const ModifierFlags flags = MouseClickTracker::flags(input.modifiers);
    const std::int64_t count = clicks_.begin(button, at, uptime(), poster_->doubleClickInterval(), flags);
    heldClickCount_ = count;
    heldFlags_ = flags;
    heldButton_ = button;
    press(MouseClickTracker::event(true, button, at, count, flags),
          MouseClickTracker::event(false, button, at, count, flags));
}

// The release carries the modifiers of this action, not those of the press:
// letting go of shift during a drag is the user's to decide.
void InputController::buttonUp(const RemoteInput& input) {
    if (heldButton_) {
        const Point at = location();
        const std::int64_t count = clicks_.end(at, uptime(), poster_->doubleClickInterval());
        poster_->post(MouseClickTracker::event(false, *heldButton_, at, count,
                                               MouseClickTracker::flags(input.modifiers)));
    }
    clearHeldButton();
}

void InputController::scroll(const RemoteInput& input) {
    clicks_.invalidateSequence();
    poster_->post(ScrollEvent{.vertical = static_cast<std::int32_t>(std::round(input.y)),
                              .horizontal = static_cast<std::int32_t>(std::round(input.x)),
                              .flags = MouseClickTracker::flags(input.modifiers)});
}

void InputController::text(const RemoteInput& input) {
    clicks_.invalidateSequence();
    for (const std::string_view character : unicode::graphemes(input.value)) {
        if (unicode::utf16Length(character) <= maxCharacterUtf16) {
            poster_->post(CharacterEvent{std::string(character)});
        }
    }
}

void InputController::key(const RemoteInput& input) {
    clicks_.invalidateSequence();
    const std::string_view value = input.value;
    if (value.starts_with(systemKey::wirePrefix)) {
        if (const auto key = fromRawValue<SystemKey>(value.substr(systemKey::wirePrefix.size()))) {
            handleSystemKey(*key);
            return;
        }
    }
    // The phone's key for switching input sources is the desktop's shortcut
    // for that, which brings its own modifiers.
    if (value == "inputSource") {
        tap(InputSourceKeyEvent{.down = true}, InputSourceKeyEvent{.down = false});
    } else {
        pressKey(value, input.modifiers);
    }
}

// The modifiers go down one after the other in their fixed order, each with
// the flags of those already down, and come up in reverse. A modifier whose
// release cannot be posted is not pressed; the key is pressed without it.
void InputController::pressKey(std::string_view name, const std::vector<std::string>& modifiers) {
    const auto& codes = RemoteKeyboard::keyCodes();
    const auto found = codes.find(name);
    if (found == codes.end()) {
        return;
    }
    const auto code = KeyPositions::linuxCode(found->second);
    if (!code) {
        return;
    }
    const ModifierFlags wanted = MouseClickTracker::flags(modifiers);
    ModifierFlags flags;
    std::vector<std::pair<Modifier, ModifierFlags>> pressed;
    for (const Modifier modifier : modifierOrder) {
        if (!wanted.contains(modifier)) {
            continue;
        }
        const ModifierFlags before = flags;
        flags = flags.with(modifier);
        if (press(KeyEvent{.code = modifierKey(modifier), .down = true, .flags = flags},
                  KeyEvent{.code = modifierKey(modifier), .down = false, .flags = before})) {
            pressed.emplace_back(modifier, before);
        }
    }
    const KeyEvent up{.code = *code, .down = false, .flags = flags};
    if (press(KeyEvent{.code = *code, .down = true, .flags = flags}, up)) {
        poster_->post(up);
    }
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
        poster_->post(KeyEvent{.code = modifierKey(it->first), .down = false, .flags = it->second});
    }
}

void InputController::handleSystemKey(SystemKey key) {
    switch (key) {
    case SystemKey::missionControl:
        pressKey("up", {"control"});
        return;
    case SystemKey::spotlight:
        pressKey("space", {"command"});
        return;
    default:
        break;
    }
    tap(SystemKeyEvent{.key = key, .down = true}, SystemKeyEvent{.key = key, .down = false});
}

void InputController::releaseHeldButton() {
    poster_->post(MouseClickTracker::event(false, *heldButton_, location(), heldClickCount_, heldFlags_));
}

void InputController::clearHeldButton() {
    heldButton_.reset();
    heldClickCount_ = 1;
    heldFlags_ = {};
}

bool InputController::press(const InputEvent& down, const InputEvent& up) {
    return poster_->canPost(up) && poster_->post(down);
}

void InputController::tap(const InputEvent& down, const InputEvent& up) {
    if (press(down, up)) {
        poster_->post(up);
    }
}

Point InputController::location() {
    if (auto point = poster_->pointerLocation()) {
        return *point;
    }
    return {bounds_.x + bounds_.width / 2, bounds_.y + bounds_.height / 2};
}

double InputController::uptime() const {
    return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

} // namespace halvorine
