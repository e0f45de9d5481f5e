#pragma once

#include "halvorine/engine/ports/input_event_poster.hpp"
#include "halvorine/platform/desktop_shortcuts.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace halvorine {

namespace xtest {
class Connection;
}

// Posts input through the X server's XTEST extension, on a connection of its
// own (through XCB: a request that fails, or a server that goes away, comes
// back as a value instead of ending the process). The connection is opened
// on first use; once it is lost nothing more is posted, not even to a server
// started again under the same name.
//
// - post() never waits for the server. An event that finds nothing waiting
//   before it goes to the server at once (but for text and system keys,
//   which may have to bind a key code first), with no other thread woken;
//   otherwise it is queued, and a thread of the poster's own hands what
//   waits to the server, in order, in batches. That thread asks the server
//   once per batch, never once per event; while the server has not read
//   what was sent to it, post() queues, so a phone that sends faster than
//   the server takes input never holds up the engine.
//   What waits is kept small as InputEventQueue says (moves and scrolls
//   merge, the oldest moves go beyond its bound; keys, buttons and text
//   never).
// - The pointer is where the last move put it, as long as input is being
//   posted, and where the server says it is once a batch is through; after
//   a pause of `pointerTrustedFor`, the next reading asks the server, so a
//   local mouse or another program that moved it meanwhile is followed.
// - The modifiers are pressed on the keys the server's modifier mapping
//   gives them, read again whenever the server says a mapping changed:
//   command and control on a key that makes Control_L or Control_R in the
//   Control modifier (command preferring the right one, control the left
//   one), option on an Alt key in Mod1, shift on a Shift key. A keyboard
//   option that turns a key into something else (right Control into
//   Compose) moves them along.
// - Keys go by position: a Linux key code plus 8 is the X key code, whatever
//   the layout makes of it. The modifiers of pointer, button and scroll
//   events go down just before the event and up right after it (XTEST
//   events carry no modifier state); key events come with their modifier
//   keys already pressed.
// - Scrolling in pixels turns into wheel clicks: one click for every
//   `scrollPixelsPerClick` pixels, buttons 4 and 5 for up and down, 6 and 7
//   for left and right. What is left over waits for the next scroll in the
//   same direction; a scroll the other way drops it.
// - Text is typed through spare key codes (those with no symbol at all),
//   each bound to the character's keysym for as long as it is needed; up to
//   `spareKeys` of them at a time, the one used longest ago rebound first.
//   Applications look a key up when they handle its event, possibly after
//   the next character was typed, so a binding is kept until its key code is
//   needed for another character, and every key code is given back its empty
//   mapping by releaseAll() and when the poster goes.
// - Brightness, media and volume keys are pressed by their XF86 keysyms, on
//   the key that has one or on a spare key code; dictation and focus have no
//   key on Linux.
// - The input-source key is the desktop's own shortcut for switching input
//   sources (the first of them whose modifiers the server has keys for),
//   asked for each time; Control-Space where the desktop does not say. Its
//   key is found by its keysym as the brightness keys are; its modifiers go
//   down on their keys before it and up after it, Super and Hyper on a key
//   making Super_L or Super_R (Hyper_L or Hyper_R) in the modifier mapping.
// - Every key and button pressed and not yet released is tracked, and
//   releaseAll() releases them all, after everything queued before it.
//
// Called on one thread (the engine's) only, but for waitUntilPosted().
class XTestInputPoster : public InputEventPoster {
  public:
    struct Options {
        // The X display; $DISPLAY when empty.
        std::string display;
        // A phone's strokes come a few milliseconds a move; a pause longer
        // than this ends one, and the next reading of the pointer asks the
        // server.
        std::chrono::milliseconds pointerTrustedFor{50};
        // Where the desktop says which keys switch input sources; the
        // session's desktop when null.
        std::shared_ptr<DesktopShortcuts> shortcuts{};
    };

    // Desktops scroll 50 to 90 pixels for one wheel click; a little less
    // than that keeps short flicks of the phone's trackpad moving.
    static constexpr int scrollPixelsPerClick = 40;
    static constexpr int spareKeys = 10;
    // GTK's default, for desktops without a settings manager.
    static constexpr double defaultDoubleClickInterval = 0.4;

    XTestInputPoster();
    explicit XTestInputPoster(Options options);
    // Posts what is still queued, releases what is still pressed and gives
    // the spare key codes back.
    ~XTestInputPoster() override;
    XTestInputPoster(const XTestInputPoster&) = delete;
    XTestInputPoster& operator=(const XTestInputPoster&) = delete;

    // True while the server can be reached and has XTEST.
    bool allowed() override;
    // Sub-pixel moves add up: while the pointer is still on the pixel of the
    // last move, that move's exact point is where it is.
    std::optional<Point> pointerLocation() override;
    // The settings manager's Net/DoubleClickTime, or GTK's default: read
    // when the connection opens and again after each batch with a button
    // press in it, so a change counts from the click after next.
    double doubleClickInterval() override;
    // False too while the queue is near its limit.
    bool canPost(const InputEvent& event) override;
    // Queues the event; false when it cannot be posted.
    bool post(const InputEvent& event) override;
    void releaseAll() override;

    // Returns once the server has handled everything posted before, and
    // the poster has read what the server said until then (a changed key
    // mapping); false when the server is gone. For tests and benchmarks:
    // any thread.
    bool waitUntilPosted();

  private:
    struct Shared;
    struct Traits;
    bool open();
    bool usable();
    bool stillUsable();
    Traits traitsOf(const InputEvent& event) const;
    void run();
    void wake();

    Options options_;
    std::unique_ptr<xtest::Connection> connection_;
    std::unique_ptr<Shared> shared_;
    int wake_ = -1;
    std::thread thread_;
    // The server hung up: nothing more is posted.
    bool lost_ = false;
};

} // namespace halvorine
