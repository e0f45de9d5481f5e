#pragma once

#include "halvorine/engine/ports/keyboard_layout_source.hpp"

#include <utility>

namespace halvorine::testing {

class FakeKeyboardLayoutSource : public KeyboardLayoutSource {
  public:
    std::optional<KeyboardLayout> current() override { return layout; }
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    // Switches the layout and tells the observer, as the system would.
    void change(std::optional<KeyboardLayout> next) {
        layout = next;
        if (onChange_) {
            onChange_();
        }
    }
    bool observed() const { return static_cast<bool>(onChange_); }

    std::optional<KeyboardLayout> layout = KeyboardLayout::latin;

  private:
    std::function<void()> onChange_;
};

} // namespace halvorine::testing
