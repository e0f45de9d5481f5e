// Desktop accelerators read into the keysym and the modifiers the XTEST
// poster presses.
#include "xtest_keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::xtest {
namespace {

using enum ModifierKey;

TEST(Accelerator, ReadsTheDesktopsNotation) {
    struct Case {
        std::string accelerator;
        std::optional<Shortcut> expected;
    };
    const std::vector<Case> cases = {
        {"<Super>space", Shortcut{XK_space, {super}}},
        {"XF86Keyboard", Shortcut{XF86XK_Keyboard, {}}},
        {"Keyboard", Shortcut{XF86XK_Keyboard, {}}},
        {"<Control><Alt>k", Shortcut{XK_k, {control, option}}},
        // Pressed in a fixed order, whatever the order written.
        {"<Alt><Control>k", Shortcut{XK_k, {control, option}}},
        {"<Primary>space", Shortcut{XK_space, {control}}},
        {"<ctrl><SHIFT>Space", Shortcut{XK_space, {control, shift}}},
        {"<Shift><Super>space", Shortcut{XK_space, {shift, super}}},
        {"<Ctl><Shft>Tab", Shortcut{XK_Tab, {control, shift}}},
        {"<Mod1>F2", Shortcut{XK_F2, {option}}},
        {"<Mod4>space", Shortcut{XK_space, {super}}},
        {"<Hyper><Meta>Return", Shortcut{XK_Return, {hyper, meta}}},
        {"<Super><Super>space", Shortcut{XK_space, {super}}},
        // A letter is its lower-case keysym, as the desktop reads it.
        {"<Super>K", Shortcut{XK_k, {super}}},
        {"", std::nullopt},
        {"disabled", std::nullopt},
        {"<Super>", std::nullopt},
        {"<Super>nonsense", std::nullopt},
        {"<Mod3>space", std::nullopt},
        {"<Super", std::nullopt},
        {"0x41", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accelerator);
        EXPECT_EQ(parseAccelerator(c.accelerator), c.expected);
    }
}

// The first accelerator the keyboard has every modifier of: a keyboard
// without a Super key does not get a bare space.
TEST(Accelerator, TheFirstTheKeyboardCanPressSwitchesInputSources) {
    ModifierKeys noSuper{};
    noSuper[static_cast<std::size_t>(control)] = 37;
    noSuper[static_cast<std::size_t>(option)] = 64;
    ModifierKeys withSuper = noSuper;
    withSuper[static_cast<std::size_t>(super)] = 133;
    const Shortcut controlSpace{XK_space, {control}};
    struct Case {
        const char* name;
        std::vector<std::string> accelerators;
        ModifierKeys keys;
        Shortcut expected;
    };
    const std::vector<Case> cases = {
        {"GNOME's", {"<Super>space", "XF86Keyboard"}, withSuper, Shortcut{XK_space, {super}}},
        {"no Super key", {"<Super>space", "<Control><Alt>k"}, noSuper, Shortcut{XK_k, {control, option}}},
        {"none that can be pressed", {"<Super>space", "disabled"}, noSuper, controlSpace},
        {"none", {}, withSuper, controlSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inputSourceShortcutOf(c.accelerators, c.keys), c.expected);
    }
}

} // namespace
} // namespace halvorine::xtest
