#pragma once

#include "halvorine/core/input/keyboard_layout.hpp"

#include <functional>
#include <optional>

namespace halvorine {

// The keyboard layout the user types with, in the phone's terms.
class KeyboardLayoutSource {
  public:
    virtual ~KeyboardLayoutSource() = default;
    // None for a layout the phone has no keyboard for.
    virtual std::optional<KeyboardLayout> current() = 0;
    // Called, from any thread, after the layout or input method changed.
    virtual void setOnChange(std::function<void()> onChange) = 0;
};

} // namespace halvorine
