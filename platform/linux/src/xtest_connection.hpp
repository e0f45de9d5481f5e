#pragma once

#include "halvorine/engine/ports/input_event_poster.hpp"
#include "halvorine/platform/desktop_shortcuts.hpp"
#include "xtest_keys.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace halvorine::xtest {

// The pixel that holds the point.
inline std::int16_t pixel(double v) {
    return static_cast<std::int16_t>(std::clamp(std::floor(v), -32768.0, 32767.0));
}

// The X side of the XTEST poster: the connection, what was pressed on it
// and the spare key codes bound on it. Opened on the engine thread; from the
// moment the poster's thread starts its state (what is pressed, the
// keyboard's mapping) is used under `use`, by the poster's thread posting a
// batch or the engine thread posting one event straight away. XCB itself
// takes requests from any thread, so the pointer reading of queryPointer(),
// the checks of broken() and hungUp() and the waits for the server's
// answers need no lock.
class Connection {
  public:
    // A connection to `display` ($DISPLAY when empty) on a server with
    // XTEST, its modifiers read; none when there is none. `shortcuts` says
    // which keys switch input sources.
    static std::unique_ptr<Connection> open(const std::string& display,
                                            std::shared_ptr<DesktopShortcuts> shortcuts);

    explicit Connection(xcb_connection_t* connection) : c(connection) {}
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool broken() const { return xcb_connection_has_error(c) != 0; }
    // The server closed its end: known at once, even before XCB reads to
    // the end of what it sent.
    bool hungUp() const;
    // Whether the server has read nearly all that was sent to it: the
    // kernel counts what waits in the socket for the server to read
    // (SIOCOUTQ, as TIOCOUTQ; for TCP what it has not acknowledged). A
    // server that stopped reading leaves it growing, and a full socket
    // would hold its sender up.
    bool keepingUp() const;
    // A few dozen events' worth (the kernel counts each write with its own
    // bookkeeping, about a kilobyte), far below a socket's buffer.
    static constexpr int unreadLimit = 32 * 1024;

    // Every client is told of the keyboard's mapping changes. Those of the
    // spare keys we bind ourselves change no modifier. Without `fromSocket`
    // only what XCB has read already.
    void readEvents(bool fromSocket = true);
    // One round trip, which the server answers once it has handled every
    // request sent before it: where the pointer is then.
    std::optional<std::pair<std::int16_t, std::int16_t>> queryPointer();
    // The settings manager's Net/DoubleClickTime, or GTK's default.
    double readDoubleClickInterval();
    // Reads the modifier mapping again (the server said it changed).
    void readModifiers();
    // Hands one event to the server, without waiting for it; true when a
    // button went down (the double-click time is read again).
    bool post(const InputEvent& event);
    void releaseAll();

    std::mutex use;
    xcb_connection_t* const c;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_keycode_t minKeycode = 8;
    xcb_keycode_t maxKeycode = 255;
    // The modifier mapping changed since it was read.
    bool modifiersStale = true;
    // By ModifierKey: the key each is pressed on.
    ModifierKeys modifierCodes{};

  private:
    struct Binding {
        xcb_keycode_t code = 0;
        xcb_keysym_t keysym = noSymbol;
        std::uint64_t lastUse = 0;
    };

    bool postOne(const PointerMoveEvent& move);
    bool postOne(const MouseButtonEvent& click);
    bool postOne(const ScrollEvent& scroll);
    bool postOne(const KeyEvent& key);
    bool postOne(const CharacterEvent& character);
    bool postOne(const SystemKeyEvent& system);
    bool postOne(const InputSourceKeyEvent& inputSource);
    // The desktop's first shortcut for switching input sources that can be
    // pressed here, or Control-Space.
    Shortcut inputSourceShortcut();

    void fake(std::uint8_t type, std::uint8_t detail);
    void pressKey(xcb_keycode_t code);
    void releaseKey(xcb_keycode_t code);
    bool isDown(xcb_keycode_t code) const;
    std::optional<xcb_keycode_t> modifierCode(ModifierKey m);
    void pressModifier(Modifier m, bool down);
    std::vector<xcb_keycode_t> pressModifiers(ModifierFlags flags);
    void releaseModifiers(const std::vector<xcb_keycode_t>& pressed);
    std::optional<Keymap> keymap();
    std::optional<ModifierRows> modifierMapping();
    std::optional<xcb_keycode_t> bind(xcb_keysym_t keysym, Keymap& map);
    Keymap* currentKeys();
    void unbindAll();
    std::optional<xcb_keycode_t> keyFor(xcb_keysym_t keysym, Keymap& map);

    std::vector<xcb_keycode_t> keysDown_;
    std::vector<std::uint8_t> buttonsDown_;
    std::map<SystemKey, xcb_keycode_t> systemKeysDown_;
    // The input-source key's modifier keys and then its key, as they went
    // down.
    std::vector<xcb_keycode_t> inputSourceDown_;
    std::shared_ptr<DesktopShortcuts> shortcuts_;
    std::vector<Binding> bindings_;
    std::uint64_t uses_ = 0;
    std::int32_t verticalRemainder_ = 0;
    std::int32_t horizontalRemainder_ = 0;
    // By Modifier: the key it went down on (for the engine's four).
    ModifierKeys modifiersDown_{};
    std::optional<Keymap> keys_;
};

} // namespace halvorine::xtest
