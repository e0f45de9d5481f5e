// The phone's input through the input controller and the XTEST poster into
// an X server of the test's own, as an X client sees it arrive: pointer
// moves, clicks and drags, wheel clicks, keys by position with their
// modifiers, typed text, the system keys, and nothing left pressed.
#include "halvorine/core/input/remote_keyboard.hpp"
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/input/input_controller.hpp"
#include "halvorine/platform/gsettings_desktop_shortcuts.hpp"
#include "halvorine/platform/kde_desktop_shortcuts.hpp"
#include "halvorine/platform/xtest_input_poster.hpp"
#include "temporary_folder.hpp"
#include "x11_input_recorder.hpp"
#include "x11_test_helpers.hpp"
#include "xsettings.hpp"
#include "xvfb.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using Action = RemoteInput::Action;
using Lines = std::vector<std::string>;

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

XTestInputPoster::Options withShortcuts(std::shared_ptr<DesktopShortcuts> shortcuts) {
    XTestInputPoster::Options options;
    options.shortcuts = std::move(shortcuts);
    return options;
}

// A desktop whose shortcuts the test sets.
struct FixedShortcuts : DesktopShortcuts {
    explicit FixedShortcuts(std::vector<std::string> inputSource = {})
        : inputSource(std::move(inputSource)) {}
    std::vector<std::string> inputSourceSwitch() override { return inputSource; }
    std::vector<std::string> inputSource;
};

// An X server of its own with the given keyboard layout, the poster and
// the controller on it, and a client that records what arrives. The
// pointer starts in the middle of the 1280 × 800 screen. The desktop says
// nothing of its shortcuts unless the test gives it some.
struct XInput {
    explicit XInput(std::vector<std::string> layout = {}, XTestInputPoster::Options options = {}) {
        if (!layout.empty()) {
            EXPECT_EQ(setKeyboardLayout(server.display(), layout), 0) << "setxkbmap (package x11-xkb-utils)";
        }
        options.display = server.display();
        if (!options.shortcuts) {
            options.shortcuts = std::make_shared<FixedShortcuts>();
        }
        desktop = std::make_shared<XTestInputPoster>(options);
        input = std::make_unique<InputController>(desktop, context.makeExecutor());
        input->setCapturedDisplay(0, {0, 0, 1280, 800});
        recorder = std::make_unique<InputRecorder>(server.display());
        EXPECT_TRUE(recorder->ready());
        EXPECT_TRUE(input->allowed());
    }

    Lines handle(const RemoteInput& remote) {
        input->handle(remote);
        return describe(seen().take());
    }

    // The recorder, once the poster has handed everything posted so far to
    // the server.
    InputRecorder& seen() {
        if (desktop) {
            desktop->waitUntilPosted();
        }
        return *recorder;
    }

    Xvfb server;
    ManualContext context;
    std::shared_ptr<XTestInputPoster> desktop;
    std::unique_ptr<InputController> input;
    std::unique_ptr<InputRecorder> recorder;
};

TEST(XTestInput, MovesStayOnTheCapturedDisplayAndDragsCarryTheirButton) {
    XInput x;
    x.input->setCapturedDisplay(1, {100, 100, 640, 400});
    EXPECT_EQ(x.handle(act(Action::move, -10000, -10000)), Lines{"motion 100,100"});
    EXPECT_EQ(x.handle(act(Action::move, 10000, 10000)), Lines{"motion 739,499"});
    EXPECT_EQ(x.handle(act(Action::buttonDown)), Lines{"button 1 press at 739,499"});
    EXPECT_EQ(x.handle(act(Action::move, -39, -99)), Lines{"motion 700,400 [button1]"});
    EXPECT_EQ(x.handle(act(Action::buttonUp)), Lines{"button 1 release at 700,400 [button1]"});

    // Moves of less than a pixel add up.
    for (int i = 0; i < 12; ++i) {
        x.input->handle(act(Action::move, 0.25, -0.25));
    }
    x.seen().take();
    EXPECT_EQ(x.seen().pointer().x, 703);
    EXPECT_EQ(x.seen().pointer().y, 397);

    // The phone goes away in the middle of a right-button drag.
    EXPECT_EQ(x.handle(act(Action::buttonDown, 0, 0, "right")), Lines{"button 3 press at 703,397"});
    EXPECT_EQ(x.handle(act(Action::move, 10, 0)), Lines{"motion 713,397 [button3]"});
    x.input->releaseAll();
    EXPECT_EQ(describe(x.seen().take()), Lines{"button 3 release at 713,397 [button3]"});
    EXPECT_EQ(x.seen().pointer().state, 0u);
}

TEST(XTestInput, ModifiersAreHeldAroundClicks) {
    XInput x;
    EXPECT_EQ(
        x.handle(act(Action::buttonDown, 0, 0, "", {"shift"})),
        (Lines{"press Shift_L", "button 1 press at 640,400 [shift]", "release Shift_L [shift button1]"}));
    EXPECT_EQ(x.handle(act(Action::buttonUp, 0, 0, "", {"command", "option"})),
              (Lines{"press Alt_L [button1]", "press Control_R [mod1 button1]",
                     "button 1 release at 640,400 [control mod1 button1]", "release Control_R [control mod1]",
                     "release Alt_L [mod1]"}));
    EXPECT_EQ(x.handle(act(Action::move, 5, 0, "", {"control"})),
              (Lines{"press Control_L", "motion 645,400 [control]", "release Control_L [control]"}));
}

TEST(XTestInput, ScrollingTurnsIntoWheelClicks) {
    const int step = XTestInputPoster::scrollPixelsPerClick;
    auto clicks = [](int button, int count, const std::string& state = "") {
        Lines lines;
        const std::string b = std::to_string(button);
        for (int i = 0; i < count; ++i) {
            lines.push_back("button " + b + " press at 640,400" + (state.empty() ? "" : " [" + state + "]"));
            const std::string held = state.empty() ? "" : state + " ";
            lines.push_back(
                "button " + b + " release at 640,400" +
                (button <= 5 ? " [" + held + "button" + b + "]" : (state.empty() ? "" : " [" + state + "]")));
        }
        return lines;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<RemoteInput, int>> scrolls;
        Lines expected;
    };
    // The phone's y = ±2.5 is ±3 pixels.
    const std::vector<Case> cases = {
        {"up", {{act(Action::scroll, 0, 2.5), 40}}, clicks(4, 40 * 3 / step)},
        {"down", {{act(Action::scroll, 0, -2.5), 40}}, clicks(5, 40 * 3 / step)},
        {"left", {{act(Action::scroll, 2.5, 0), 40}}, clicks(6, 40 * 3 / step)},
        {"right", {{act(Action::scroll, -2.5, 0), 40}}, clicks(7, 40 * 3 / step)},
        {"less than a click waits for more",
         {{act(Action::scroll, 0, 2.5), (step - 1) / 3}, {act(Action::scroll, 0, 2.5), 1}},
         clicks(4, 1)},
        {"turning back drops what was left over",
         {{act(Action::scroll, 0, 2.5), (step - 1) / 3}, {act(Action::scroll, 0, -2.5), (step - 1) / 3}},
         {}},
        {"a large scroll at once", {{act(Action::scroll, 0, -4.0 * step), 1}}, clicks(5, 4)},
        {"with control held",
         {{act(Action::scroll, 0, step, "", {"control"}), 1}},
         [&] {
             Lines lines = {"press Control_L"};
             for (const std::string& line : clicks(4, 1, "control")) {
                 lines.push_back(line);
             }
             lines.push_back("release Control_L [control]");
             return lines;
         }()},
        {"nothing", {{act(Action::scroll, 0, 0), 3}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XInput x;
        for (const auto& [scroll, times] : c.scrolls) {
            for (int i = 0; i < times; ++i) {
                x.input->handle(scroll);
            }
        }
        EXPECT_EQ(describe(x.seen().take()), c.expected);
    }
}

TEST(XTestInput, KeysWithTheirModifiersAndTheSystemKeys) {
    XInput x;
    struct Case {
        const char* name;
        RemoteInput input;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"c with shift and command",
         key("c", {"shift", "command"}),
         {"press Shift_L", "press Control_R [shift]", "press C [shift control]", "release C [shift control]",
          "release Control_R [shift control]", "release Shift_L [shift]"}},
        {"tab with option",
         key("tab", {"option"}),
         {"press Alt_L", "press Tab [mod1]", "release Tab [mod1]", "release Alt_L [mod1]"}},
        {"the input-source key",
         key("inputSource", {"shift"}),
         {"press Control_L", "press space [control]", "release space [control]",
          "release Control_L [control]"}},
        {"Mission Control",
         key("system.missionControl"),
         {"press Control_L", "press Up [control]", "release Up [control]", "release Control_L [control]"}},
        {"Spotlight",
         key("system.spotlight"),
         {"press Control_R", "press space [control]", "release space [control]",
          "release Control_R [control]"}},
        {"volume up", key("system.volumeUp"), {"press XF86AudioRaiseVolume", "release XF86AudioRaiseVolume"}},
        {"volume down",
         key("system.volumeDown"),
         {"press XF86AudioLowerVolume", "release XF86AudioLowerVolume"}},
        {"mute", key("system.mute"), {"press XF86AudioMute", "release XF86AudioMute"}},
        {"play or pause", key("system.playPause"), {"press XF86AudioPlay", "release XF86AudioPlay"}},
        {"previous", key("system.previous"), {"press XF86AudioPrev", "release XF86AudioPrev"}},
        {"next", key("system.next"), {"press XF86AudioNext", "release XF86AudioNext"}},
        {"brightness up",
         key("system.brightnessUp"),
         {"press XF86MonBrightnessUp", "release XF86MonBrightnessUp"}},
        {"brightness down",
         key("system.brightnessDown"),
         {"press XF86MonBrightnessDown", "release XF86MonBrightnessDown"}},
        {"dictation has no key", key("system.dictation"), {}},
        {"focus has no key", key("system.focus"), {}},
        {"an unknown system key", key("system.unknown"), {}},
        {"an upper-case letter", key("A"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(x.handle(c.input), c.expected);
        EXPECT_EQ(x.seen().keysDown(), std::vector<unsigned>{});
    }
}

// What switches input sources, by default and on GNOME.
const Lines controlSpace = {"press Control_L", "press space [control]", "release space [control]",
                            "release Control_L [control]"};
const Lines superSpace = {"press Super_L", "press space [mod4]", "release space [mod4]",
                          "release Super_L [mod4]"};

// The input-source key is the desktop's own shortcut for it, the first of
// them that can be pressed; Control-Space where it names none.
TEST(XTestInput, TheInputSourceKeyIsTheDesktopsShortcut) {
    struct Case {
        const char* name;
        Lines accelerators;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"GNOME's", {"<Super>space", "XF86Keyboard"}, superSpace},
        {"two modifiers",
         {"<Control><Alt>k"},
         {"press Control_L", "press Alt_L [control]", "press k [control mod1]", "release k [control mod1]",
          "release Alt_L [control mod1]", "release Control_L [control]"}},
        {"a key of its own", {"XF86Keyboard"}, {"press XF86Keyboard", "release XF86Keyboard"}},
        {"the first that names a key",
         {"disabled", "<Super>nonsense", "<Shift><Super>space"},
         {"press Shift_L", "press Super_L [shift]", "press space [shift mod4]", "release space [shift mod4]",
          "release Super_L [shift mod4]", "release Shift_L [shift]"}},
        {"none", {}, controlSpace},
        {"none that names a key", {"", "disabled", "0x41"}, controlSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XInput x({}, withShortcuts(std::make_shared<FixedShortcuts>(c.accelerators)));
        EXPECT_EQ(x.handle(key("inputSource", {"option"})), c.expected);
        EXPECT_EQ(x.seen().keysDown(), std::vector<unsigned>{});
    }
}

// GNOME's own setting, read through GSettings from a store of the test's
// own: its default, Super-Space, and what the user made of it.
TEST(XTestInput, TheInputSourceKeyFollowsGnomesSetting) {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* keybindings =
        schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.wm.keybindings", TRUE)
                : nullptr;
    ASSERT_NE(keybindings, nullptr) << "GNOME's schemas (package gsettings-desktop-schemas)";
    struct Case {
        const char* name;
        std::optional<std::vector<const char*>> setting;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"GNOME's default", std::nullopt, superSpace},
        {"the user's",
         std::vector<const char*>{"<Primary><Shift>space"},
         {"press Control_L", "press Shift_L [control]", "press space [shift control]",
          "release space [shift control]", "release Shift_L [shift control]", "release Control_L [control]"}},
        {"none", std::vector<const char*>{}, controlSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GSettingsBackend* store = g_memory_settings_backend_new();
        if (c.setting) {
            GSettings* settings = g_settings_new_full(keybindings, store, nullptr);
            std::vector<const char*> values = *c.setting;
            values.push_back(nullptr);
            EXPECT_TRUE(g_settings_set_strv(settings, "switch-input-source", values.data()));
            g_object_unref(settings);
        }
        XInput x({}, withShortcuts(std::make_shared<GSettingsDesktopShortcuts>(store)));
        g_object_unref(store);
        EXPECT_EQ(x.handle(key("inputSource")), c.expected);
        EXPECT_EQ(x.seen().keysDown(), std::vector<unsigned>{});
    }
    g_settings_schema_unref(keybindings);
}

// KDE's layout switcher's shortcut, from its global shortcuts file: Meta is
// the Super key, a tab (written "\t") parts two shortcuts, "none" is none.
TEST(XTestInput, TheInputSourceKeyFollowsKdesShortcut) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        Lines expected;
    };
    const std::string entry = "[KDE Keyboard Layout Switcher]\nSwitch to Next Keyboard Layout=";
    const std::string rest = ",Meta+Alt+K,Switch to Next Keyboard Layout\n";
    const Lines superAltK = {"press Alt_L",           "press Super_L [mod1]",        "press k [mod1 mod4]",
                             "release k [mod1 mod4]", "release Super_L [mod1 mod4]", "release Alt_L [mod1]"};
    const std::vector<Case> cases = {
        {"KDE's default", entry + "Meta+Alt+K" + rest, superAltK},
        {"the first of two",
         "[kwin]\nSwitch to Next Keyboard Layout=Meta+Space,none,other\n" + entry +
             "Ctrl+Alt+Nonsense\\tMeta+Alt+K" + rest + "[ksmserver]\nLock Session=Meta+L,Meta+L,Lock\n",
         superAltK},
        {"none", entry + "none" + rest, controlSpace},
        {"no file", std::nullopt, controlSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder config;
        const auto path = config.path() / "kglobalshortcutsrc";
        if (c.file) {
            std::ofstream(path) << *c.file;
        }
        XInput x({}, withShortcuts(std::make_shared<KdeDesktopShortcuts>(path)));
        EXPECT_EQ(x.handle(key("inputSource")), c.expected);
        EXPECT_EQ(x.seen().keysDown(), std::vector<unsigned>{});
    }
}

// Only the session's own desktop says which keys it grabs.
TEST(DesktopShortcuts, TheSessionsDesktopOnly) {
    struct Case {
        const char* desktops;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"GNOME", "GNOME"},
        {"ubuntu:GNOME", "GNOME"},
        {"GNOME-Classic:GNOME", "GNOME"},
        {"KDE", "KDE"},
        {"XFCE", "none"},
        {"", "none"},
        {"GNOME-Flashback", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktops);
        const auto shortcuts = sessionDesktopShortcuts(c.desktops);
        const char* found = dynamic_cast<GSettingsDesktopShortcuts*>(shortcuts.get()) ? "GNOME"
                            : dynamic_cast<KdeDesktopShortcuts*>(shortcuts.get())     ? "KDE"
                            : shortcuts                                               ? "another"
                                                                                      : "none";
        EXPECT_STREQ(found, c.expected);
    }
}

// Under the US layout every key of the phone gives its own symbol, which
// checks each key's place.
TEST(XTestInput, EveryKeyOfThePhoneByItsPlace) {
    std::map<std::string, std::string> symbols = {
        {"=", "equal"},
        {"-", "minus"},
        {"]", "bracketright"},
        {"[", "bracketleft"},
        {"'", "apostrophe"},
        {";", "semicolon"},
        {"\\", "backslash"},
        {",", "comma"},
        {"/", "slash"},
        {".", "period"},
        {"`", "grave"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"space", "space"},
        {"delete", "BackSpace"},
        {"escape", "Escape"},
        {"forwardDelete", "Delete"},
        {"home", "Home"},
        {"end", "End"},
        {"pageUp", "Prior"},
        {"pageDown", "Next"},
        {"left", "Left"},
        {"right", "Right"},
        {"down", "Down"},
        {"up", "Up"},
    };
    for (char c = 'a'; c <= 'z'; ++c) {
        symbols[std::string(1, c)] = std::string(1, c);
    }
    for (char c = '0'; c <= '9'; ++c) {
        symbols[std::string(1, c)] = std::string(1, c);
    }
    for (int f = 1; f <= 12; ++f) {
        symbols["f" + std::to_string(f)] = "F" + std::to_string(f);
    }
    ASSERT_EQ(symbols.size(), RemoteKeyboard::keyCodes().size());

    XInput x({"us"});
    for (const auto& [name, symbol] : symbols) {
        SCOPED_TRACE(name);
        EXPECT_EQ(x.handle(key(name)), (Lines{"press " + symbol, "release " + symbol}));
    }
}

TEST(XTestInput, KeysGoByPlaceWhateverTheLayout) {
    XInput x({"fr"});
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"q", "a"}, {"a", "q"}, {"w", "z"}, {"z", "w"}, {"m", "comma"}, {";", "m"}, {"1", "ampersand"},
    };
    for (const auto& [name, symbol] : keys) {
        SCOPED_TRACE(name);
        EXPECT_EQ(x.handle(key(name)), (Lines{"press " + symbol, "release " + symbol}));
    }
    EXPECT_EQ(x.handle(key("q", {"shift"})),
              (Lines{"press Shift_L", "press A [shift]", "release A [shift]", "release Shift_L [shift]"}));
    // Text does not depend on the layout.
    x.input->handle(act(Action::text, 0, 0, "qa\xC3\xA9@"));
    EXPECT_EQ(x.seen().typed(), "qa\xC3\xA9@");
}

TEST(XTestInput, TypesTextExactlyAndGivesTheSpareKeysBack) {
    XInput x;
    const auto mapping = x.seen().keyboardMapping();
    const std::string text = "h\xC3\xA9llo \xED\x95\x9C \xF0\x9F\x91\x8D"; // héllo 한 👍
    x.input->handle(act(Action::text, 0, 0, text));
    const auto seen = x.seen().take();
    std::string typed;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].kind == SeenInput::Kind::keyPress) {
            typed += seen[i].text;
            ASSERT_LT(i + 1, seen.size());
            EXPECT_EQ(seen[i + 1].kind, SeenInput::Kind::keyRelease) << "each character is let go at once";
            EXPECT_EQ(seen[i + 1].detail, seen[i].detail);
        }
    }
    EXPECT_EQ(typed, text);
    EXPECT_NE(x.seen().keyboardMapping(), mapping) << "the characters' keys stay bound for late readers";

    // Line breaks and tabs are the keys that make them.
    x.input->handle(act(Action::text, 0, 0, "a\r\nb\tc\nd"));
    std::vector<std::string> presses;
    for (const SeenInput& input : x.seen().take()) {
        if (input.kind == SeenInput::Kind::keyPress) {
            presses.push_back(input.keysym);
        }
    }
    EXPECT_EQ(presses, (Lines{"a", "Return", "b", "Tab", "c", "Return", "d"}));

    x.input->releaseAll();
    EXPECT_EQ(x.seen().keyboardMapping(), mapping);
}

// More characters than spare keys: each is still read right by a client
// that handles its key before the next character comes.
TEST(XTestInput, ManyCharactersShareTheSpareKeys) {
    XInput x;
    const auto mapping = x.seen().keyboardMapping();
    const auto empty = x.seen().emptyKeyCodes().size();
    ASSERT_GE(empty, static_cast<std::size_t>(XTestInputPoster::spareKeys));
    const std::vector<std::string> characters = {"a",
                                                 "b",
                                                 "c",
                                                 "d",
                                                 "e",
                                                 "f",
                                                 "g",
                                                 "h",
                                                 "i",
                                                 "j",
                                                 "k",
                                                 "l",
                                                 "\xC3\x80",
                                                 "\xC3\x89",
                                                 "\xC3\x8E",
                                                 "\xC3\x95",
                                                 "\xC3\x9C",
                                                 "\xEA\xB0\x80",
                                                 "\xEB\x82\x98",
                                                 "\xEB\x8B\xA4",
                                                 "\xF0\x9F\x8E\x89",
                                                 "a",
                                                 "\xC3\x80"};
    for (const std::string& character : characters) {
        SCOPED_TRACE(character);
        x.input->handle(act(Action::text, 0, 0, character));
        EXPECT_EQ(x.seen().typed(), character);
        EXPECT_GE(x.seen().emptyKeyCodes().size(), empty - XTestInputPoster::spareKeys);
    }
    x.input->releaseAll();
    EXPECT_EQ(x.seen().keyboardMapping(), mapping);
}

TEST(XTestInput, ReleasesEverythingItPressed) {
    XInput x;
    XTestInputPoster& desktop = *x.desktop;
    ASSERT_TRUE(desktop.post(KeyEvent{.code = 42, .down = true}));
    ASSERT_TRUE(desktop.post(KeyEvent{.code = 30, .down = true}));
    ASSERT_TRUE(desktop.post(MouseButtonEvent{.button = MouseButton::right, .down = true}));
    ASSERT_TRUE(desktop.post(SystemKeyEvent{.key = SystemKey::volumeUp, .down = true}));
    x.seen().take();
    EXPECT_EQ(x.seen().keysDown().size(), 3u);
    EXPECT_EQ(x.seen().pointer().state, shiftMask | button3Mask);

    desktop.releaseAll();
    EXPECT_EQ(describe(x.seen().take()),
              (Lines{"release XF86AudioRaiseVolume [shift button3]", "release A [shift button3]",
                     "release Shift_L [shift button3]", "button 3 release at 640,400 [button3]"}));
    EXPECT_EQ(x.seen().keysDown(), std::vector<unsigned>{});
    EXPECT_EQ(x.seen().pointer().state, 0u);

    desktop.releaseAll();
    EXPECT_EQ(describe(x.seen().take()), Lines{}) << "released once only";

    // Going away lets go too.
    ASSERT_TRUE(desktop.post(KeyEvent{.code = 29, .down = true}));
    ASSERT_TRUE(desktop.post(MouseButtonEvent{.button = MouseButton::left, .down = true}));
    x.input.reset();
    x.desktop.reset();
    x.seen().take();
    EXPECT_EQ(x.seen().keysDown(), std::vector<unsigned>{});
    EXPECT_EQ(x.seen().pointer().state, 0u);
}

// Keyboard options that move the modifiers, set while the poster runs:
// command and control go down on a key that makes Control, option on one
// that makes Alt, whichever keys those are now.
TEST(XTestInput, ModifiersGoOnTheKeysTheServerGivesThem) {
    auto around = [](const std::string& modifier, const std::string& state, Lines inner) {
        Lines lines = {"press " + modifier};
        lines.insert(lines.end(), inner.begin(), inner.end());
        lines.push_back("release " + modifier + " [" + state + "]");
        return lines;
    };
    const Lines controlC = {"press c [control]", "release c [control]"};
    const Lines optionTab = {"press Tab [mod1]", "release Tab [mod1]"};
    struct Case {
        const char* option;
        std::string command;
        std::string control;
        std::string alt;
    };
    const std::vector<Case> cases = {
        // Right Control becomes Compose, or switches the layout.
        {"compose:rctrl", "Control_L", "Control_L", "Alt_L"},
        {"grp:rctrl_toggle", "Control_L", "Control_L", "Alt_L"},
        // Left Alt and left Super trade places: Alt is the other key now.
        {"altwin:swap_lalt_lwin", "Control_R", "Control_L", "Alt_L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        XInput x({"-layout", "us"});
        EXPECT_EQ(x.handle(key("c", {"command"})), around("Control_R", "control", controlC));
        ASSERT_EQ(
            setKeyboardLayout(x.server.display(), {"-layout", "us", "-option", "", "-option", c.option}), 0);
        x.seen();
        // setxkbmap may end before the server has taken the new keymap from
        // its compiler and told its clients, the poster among them: until
        // the poster has heard, the old keys are the right ones. On a loaded
        // machine that takes a while.
        const Lines commandC = around(c.command, "control", controlC);
        Lines posted = x.handle(key("c", {"command"}));
        for (int attempt = 0; posted != commandC && attempt < 400; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            posted = x.handle(key("c", {"command"}));
        }
        EXPECT_EQ(posted, commandC);
        EXPECT_EQ(x.handle(key("tab", {"option"})), around(c.alt, "mod1", optionTab));
        // Held around a click too.
        EXPECT_EQ(x.handle(act(Action::buttonDown, 0, 0, "", {"command"})),
                  around(c.command, "control button1", {"button 1 press at 640,400 [control]"}));
        EXPECT_EQ(x.handle(act(Action::buttonUp)), Lines{"button 1 release at 640,400 [button1]"});
        // Sharing one key, command and control press it once.
        if (c.command == c.control) {
            EXPECT_EQ(x.handle(key("c", {"control", "command"})), around(c.control, "control", controlC));
        }
        EXPECT_EQ(x.seen().keysDown(), std::vector<unsigned>{});
    }
}

// A server that stops answering for a while holds up no caller: what is
// posted meanwhile waits, the moves merge, and once the server goes on the
// pointer ends where the last move put it, with the key pressed halfway
// where it was pressed and the text after it.
TEST(XTestInput, AServerThatStopsAnsweringHoldsNobodyUp) {
    XInput x({}, {.display = {}, .pointerTrustedFor = std::chrono::hours(1)});
    EXPECT_EQ(x.handle(act(Action::move, -10000, -10000)), Lines{"motion 0,0"});
    x.server.pause();
    auto flood = std::async(std::launch::async, [&x] {
        for (int i = 1; i <= 1000; ++i) {
            x.input->handle(act(Action::move, 1, 0));
            if (i == 500) {
                x.input->handle(key("a"));
            }
        }
        x.input->handle(text("b"));
    });
    // Far longer than a thousand moves take to queue on any machine: only a
    // caller waiting for the server misses it.
    const bool returned = flood.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    x.server.resume();
    flood.wait();
    EXPECT_TRUE(returned) << "posting waited for the stopped server";

    int lastX = 0;
    std::size_t motions = 0;
    Lines keys;
    for (const SeenInput& seen : x.seen().take()) {
        if (seen.kind == SeenInput::Kind::motion) {
            EXPECT_GT(seen.x, lastX) << "in order";
            lastX = seen.x;
            ++motions;
        } else {
            keys.push_back(describe(seen) + " at " + std::to_string(seen.x));
        }
    }
    EXPECT_EQ(lastX, 1000);
    EXPECT_LT(motions, 100u) << "the moves that waited merged";
    EXPECT_EQ(keys, (Lines{"press a at 500", "release a at 500", "press b at 1000", "release b at 1000"}));
}

// Events that find nothing waiting go to the server at once, but only a
// few before the server answers: however much a phone sends to a server
// that stopped reading, the connection never fills up to where sending
// would wait, and what follows waits in the queue, where moves merge.
TEST(XTestInput, AStoppedServerNeverFillsTheConnection) {
    XInput x({}, {.display = {}, .pointerTrustedFor = std::chrono::hours(1)});
    EXPECT_EQ(x.handle(act(Action::move, -10000, -10000)), Lines{"motion 0,0"});
    x.server.pause();
    auto flood = std::async(std::launch::async, [&x] {
        // Far more than a socket's buffers hold, back and forth.
        for (int i = 0; i < 50000; ++i) {
            x.input->handle(act(Action::move, i % 2 == 0 ? 2 : -1, 0));
        }
    });
    const bool returned = flood.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    x.server.resume();
    flood.wait();
    EXPECT_TRUE(returned) << "posting waited for the stopped server";
    // A step back from the right edge, where the steps forward stop.
    const auto seen = x.seen().take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().x, 1278);
}

// Between strokes the pointer is read again, so a move goes on from where
// a local mouse or another program put it.
TEST(XTestInput, FollowsThePointerMovedByOthersBetweenStrokes) {
    XInput x;
    EXPECT_EQ(x.handle(act(Action::move, -10000, -10000)), Lines{"motion 0,0"});
    ASSERT_TRUE(movePointer(x.server.display(), PointerMove::warp, 300, 200));
    x.seen().take();
    std::this_thread::sleep_for(2 * XTestInputPoster::Options{}.pointerTrustedFor);
    EXPECT_EQ(x.handle(act(Action::move, 1, 1)), Lines{"motion 301,201"});
}

TEST(XTestInput, RefusesKeysTheServerHasNoCodeFor) {
    XInput x;
    EXPECT_TRUE(x.desktop->canPost(KeyEvent{.code = 247}));
    EXPECT_FALSE(x.desktop->canPost(KeyEvent{.code = 248})) << "past the last X key code";
    EXPECT_FALSE(x.desktop->post(KeyEvent{.code = 582})) << "KEY_VOICECOMMAND";
    EXPECT_FALSE(x.desktop->canPost(CharacterEvent{"\x01"})) << "a control character has no key";
    EXPECT_FALSE(x.desktop->canPost(SystemKeyEvent{.key = SystemKey::dictation, .down = false}));
    EXPECT_EQ(describe(x.seen().take()), Lines{});
}

// Read once more with every click, for the clicks after it.
TEST(XTestInput, TheDesktopsDoubleClickTime) {
    XInput x;
    auto afterAClick = [&x] {
        x.input->handle(act(Action::buttonDown));
        x.input->handle(act(Action::buttonUp));
        x.seen();
        return x.desktop->doubleClickInterval();
    };
    EXPECT_EQ(x.desktop->doubleClickInterval(), XTestInputPoster::defaultDoubleClickInterval)
        << "no settings manager";
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        SettingsManager manager(
            x.server.display(),
            xsettingsProperty({{"Net/CursorBlinkTime", 1200}, {"Net/DoubleClickTime", 250}}, bigEndian));
        ASSERT_TRUE(manager.ready());
        EXPECT_EQ(afterAClick(), 0.25);
    }
    {
        SettingsManager manager(x.server.display(), xsettingsProperty({{"Net/DoubleClickTime", 0}}, false));
        ASSERT_TRUE(manager.ready());
        EXPECT_EQ(afterAClick(), XTestInputPoster::defaultDoubleClickInterval);
    }
    EXPECT_EQ(afterAClick(), XTestInputPoster::defaultDoubleClickInterval) << "the manager went away";

    // A poster opened while a manager runs reads its time at once.
    SettingsManager manager(x.server.display(), xsettingsProperty({{"Net/DoubleClickTime", 300}}, false));
    ASSERT_TRUE(manager.ready());
    XTestInputPoster opened({.display = x.server.display()});
    ASSERT_TRUE(opened.allowed());
    EXPECT_EQ(opened.doubleClickInterval(), 0.3);
}

TEST(XTestInput, WithoutAServerNothingIsPostedAndNothingBreaks) {
    XInput x;
    ASSERT_TRUE(x.desktop->post(KeyEvent{.code = 42, .down = true}));
    // The recorder is the test's own Xlib client; closing it after its
    // server died trips Xlib's display lock under a thread checker.
    x.recorder.reset();
    x.server.stop();
    EXPECT_FALSE(x.input->allowed());
    EXPECT_FALSE(x.desktop->post(KeyEvent{.code = 30, .down = true}));
    EXPECT_EQ(x.desktop->pointerLocation(), std::nullopt);
    EXPECT_EQ(x.desktop->doubleClickInterval(), XTestInputPoster::defaultDoubleClickInterval);
    x.input->handle(act(Action::text, 0, 0, "a"));
    x.input->releaseAll();
    // A server started later, perhaps under the same name, is another
    // session.
    Xvfb again;
    XTestInputPoster elsewhere({.display = again.display()});
    EXPECT_TRUE(elsewhere.allowed());
    EXPECT_FALSE(x.desktop->allowed());

    XTestInputPoster absent({.display = ":99999"});
    EXPECT_FALSE(absent.allowed());
    EXPECT_FALSE(absent.canPost(PointerMoveEvent{}));
    EXPECT_FALSE(absent.post(PointerMoveEvent{}));
}

TEST(XSettings, ReadsAnIntegerSettingInEitherByteOrder) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        const auto property =
            xsettingsProperty({{"Net/DndDragThreshold", 8}, {"Net/DoubleClickTime", -3}}, bigEndian);
        EXPECT_EQ(x11::xsettingsInteger(property, "Net/DoubleClickTime"), -3);
        EXPECT_EQ(x11::xsettingsInteger(property, "Net/DndDragThreshold"), 8);
        EXPECT_EQ(x11::xsettingsInteger(property, "Net/ThemeName"), std::nullopt) << "a string";
        EXPECT_EQ(x11::xsettingsInteger(property, "Net/DoubleClick"), std::nullopt);
        // Cut anywhere, it reads nothing it should not.
        for (std::size_t size = 0; size < property.size(); ++size) {
            const auto cut = x11::xsettingsInteger(std::span(property).first(size), "Net/DoubleClickTime");
            EXPECT_TRUE(!cut || *cut == -3) << size;
        }
    }
    auto damaged = xsettingsProperty({{"Net/DoubleClickTime", 400}}, false);
    damaged[0] = 2;
    EXPECT_EQ(x11::xsettingsInteger(damaged, "Net/DoubleClickTime"), std::nullopt) << "no such byte order";
    auto unknownType = xsettingsProperty({{"Net/DoubleClickTime", 400}}, false);
    unknownType[12] = 3;
    EXPECT_EQ(x11::xsettingsInteger(unknownType, "Net/DoubleClickTime"), std::nullopt);
}

} // namespace
} // namespace halvorine
