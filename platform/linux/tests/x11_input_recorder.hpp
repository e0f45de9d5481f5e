#pragma once

// An X client of the test's own that records the input reaching the screen,
// kept apart from the tests: Xlib's macros (None, Bool, Status) break
// GoogleTest's headers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvorine {

// One event as an application sees it.
struct SeenInput {
    enum class Kind { keyPress, keyRelease, buttonPress, buttonRelease, motion };
    Kind kind = Kind::motion;
    // The key code or the button.
    unsigned detail = 0;
    // A key's keysym, looked up as applications do when they handle the
    // event ("C" for c with shift down), and the text it types (UTF-8, empty
    // for keys that type none).
    std::string keysym;
    std::string text;
    // Where the pointer is, on the root window.
    int x = 0;
    int y = 0;
    // The modifiers and buttons down before the event (X's state mask).
    unsigned state = 0;
};

// "press C [shift control]", "button 1 press at 10,20", "motion 5,6 [button1]".
std::string describe(const SeenInput& input);
std::vector<std::string> describe(const std::vector<SeenInput>& inputs);

// A window over the whole screen that has the keyboard focus and records
// every key, button and pointer event, in the order the server sent them.
class InputRecorder {
  public:
    explicit InputRecorder(const std::string& display);
    ~InputRecorder();
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

    bool ready() const;
    // What arrived since the last call: first a round trip, so everything
    // the server sent before it is in.
    std::vector<SeenInput> take();
    // The text the key presses since the last call typed.
    std::string typed();

    struct Pointer {
        int x = 0;
        int y = 0;
        // The buttons and modifiers down.
        unsigned state = 0;
    };
    Pointer pointer();
    // The key codes the server has down right now.
    std::vector<unsigned> keysDown();
    // The whole keyboard mapping, every keysym of every key code.
    std::vector<std::uint32_t> keyboardMapping();
    // The key codes that have no symbol at all.
    std::vector<unsigned> emptyKeyCodes();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Plays the desktop's settings manager for as long as it lives: owns the
// XSETTINGS selection of screen 0 and publishes `property` as its settings.
class SettingsManager {
  public:
    SettingsManager(const std::string& display, const std::vector<std::uint8_t>& property);
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;
    bool ready() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The XSETTINGS property of these integer settings, in the byte order asked
// for, with a string and a colour setting before them as desktops have.
std::vector<std::uint8_t> xsettingsProperty(const std::vector<std::pair<std::string, std::int32_t>>& integers,
                                            bool bigEndian);

// X's state mask bits.
inline constexpr unsigned shiftMask = 1u << 0;
inline constexpr unsigned controlMask = 1u << 2;
inline constexpr unsigned mod1Mask = 1u << 3;
inline constexpr unsigned button1Mask = 1u << 8;
inline constexpr unsigned button3Mask = 1u << 10;

} // namespace halvorine
