#pragma once

#include "halvorine/engine/ports/keyboard_layout_source.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace halvorine {

// The X server's current XKB layout: the layout and variant of the active
// group, as the rules names on the root window list them (what setxkbmap
// and the desktops' keyboard settings write there). Changes of the active
// group or of the keymap are watched on a thread of its own.
class XkbKeyboardLayoutSource : public KeyboardLayoutSource {
  public:
    struct Options {
        // The X display; $DISPLAY when empty.
        std::string display;
    };

    struct Layout {
        std::string layout;
        std::string variant;
        friend bool operator==(const Layout&, const Layout&) = default;
    };

    // Only the layouts the phone's keyboards were made for: the US ones it
    // knows, British, and Korean in any variant.
    static std::optional<KeyboardLayout> phoneLayout(const Layout& layout);
    // The entry of the comma-separated lists that `group` selects; a group
    // past the end wraps around, as XKB's default group wrapping does.
    static Layout activeLayout(std::string_view layouts, std::string_view variants, unsigned group);

    XkbKeyboardLayoutSource();
    explicit XkbKeyboardLayoutSource(Options options);
    ~XkbKeyboardLayoutSource() override;

    std::optional<KeyboardLayout> current() override;
    void setOnChange(std::function<void()> onChange) override;

    // The layout of the active group; none without a display or rules names.
    // Read from the server only when the watch saw a change since the last
    // read, or cannot watch.
    std::optional<Layout> currentXkbLayout();

  private:
    std::optional<Layout> readXkbLayout();

    struct Watch;
    Options options_;
    std::unique_ptr<Watch> watch_;
};

} // namespace halvorine
