#include "halvorine/platform/x11_display_capture.hpp"

#include "halvorine/core/video/damage_region.hpp"
#include "halvorine/core/video/premultiplied_blend.hpp"
#include "x11_display.hpp"
#include "x11_excluded_windows.hpp"
#include "x11_shm_frames.hpp"
#include "xfixes_cursor_image.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <system_error>
#include <thread>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace halvorine {
namespace {

using Clock = std::chrono::steady_clock;

// One frame to grab into, one on its way to the consumer or being made into
// its own picture. The consumer keeps none for long: it lets a frame go once
// it has its own picture of it, and one it has not taken yet is dropped for
// a newer one. At 3840x2160 each is 33 MB.
constexpr std::size_t frameCount = 2;
// See the class comment: the consumer's own rate.
constexpr auto frameInterval = std::chrono::microseconds(1'000'000 / 30);
// XDAMAGE says nothing of the pointer, so its position is asked for while it
// is drawn and moves (XInput 2 tells when it moves, not where it is drawn:
// raw motion carries no position); at most twice per frame interval, so a
// move waits at most half a frame to be seen. Without XInput 2 it is asked
// for at that rate all the time.
constexpr auto pointerPollInterval = std::chrono::microseconds(1'000'000 / 60);
// Grabs in a row that the window tree may change under before we wait for
// the next frame interval; each costs a full grab.
constexpr int grabTries = 3;
// A damage report of more rectangles than this is taken as its bounding
// box: merging hundreds of tiny rectangles one by one costs more than
// converting a few extra pixels.
constexpr int maxReportedRects = 64;
// The frames' damage is exactly what changed, merged only where the bounding
// box is no larger than its parts: the consumer widens it to whatever grid it
// works on. A handful of rectangles is plenty for a frame interval.
constexpr DamageRegion::Options damageOptions{.maxRects = 16};

// Opaque black, in B, G, R, A order.
constexpr std::uint32_t black = 0xff000000u;

const char* const lostText = "Screen sharing stopped: the connection to the X display was lost.";
const char* const goneText = "Screen sharing stopped: the display is no longer part of the X screen.";
const char* const notRunningText = "The screen capture is not running.";

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using EventHandle = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

// Sequence numbers count up and wrap around.
bool before(std::uint32_t sequence, std::uint32_t other) {
    return static_cast<std::int32_t>(sequence - other) < 0;
}

[[noreturn]] void refuse(const std::string& why) {
    throw DisplayCaptureError("The screen cannot be captured: " + why);
}

// 32 bits a pixel, bytes in the order B, G, R, X: what the frames promise,
// straight from the server with no conversion.
bool serverPixelsAreBgra(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == screen->root_depth) {
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
        }
    }
    if (!thirtyTwoBits) {
        return false;
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& visual = *visuals.data;
            if (visual.visual_id == screen->root_visual) {
                return visual.red_mask == 0xff0000u && visual.green_mask == 0xff00u &&
                       visual.blue_mask == 0xffu;
            }
        }
    }
    return false;
}

void fill(const PixelBuffer& frame, const PixelRect& rect, std::uint32_t pixel) {
    if (rect.empty()) {
        return;
    }
    const std::size_t offset = static_cast<std::size_t>(rect.x) * PixelBuffer::bytesPerPixel;
    const std::size_t bytes = static_cast<std::size_t>(rect.width) * PixelBuffer::bytesPerPixel;
    std::uint8_t* first = frame.row(rect.y) + offset;
    for (std::size_t at = 0; at < bytes; at += sizeof pixel) {
        std::memcpy(first + at, &pixel, sizeof pixel);
    }
    for (int y = rect.y + 1; y < rect.maxY(); ++y) {
        std::memcpy(frame.row(y) + offset, first, bytes);
    }
}

bool contains(const std::vector<PixelRect>& rects, const PixelRect& rect) {
    return std::find(rects.begin(), rects.end(), rect) != rects.end();
}

} // namespace

struct X11DisplayCapture::Run {
    // Set up by open(), before the thread starts; the thread's alone after.
    Connection connection;
    xcb_window_t root = XCB_WINDOW_NONE;
    // The captured rectangle, in the root window's coordinates.
    PixelRect area;
    xcb_damage_damage_t damage = 0;
    xcb_xfixes_region_t region = 0;
    std::uint8_t damageEvents = 0;
    std::uint8_t xfixesEvents = 0;
    // The XInput extension's opcode, which its events carry; zero when the
    // server has no XInput 2 to tell of pointer motion.
    std::uint8_t xinputOpcode = 0;
    std::shared_ptr<x11::Wakeup> wakeup;
    std::shared_ptr<x11::ShmFrames> frames;
    std::unique_ptr<x11::ExcludedWindows> windows;
    OnFrame onFrame;
    OnStop onStop;

    // Shared with the callers.
    std::mutex mutex;
    std::condition_variable idle;
    bool stopping = false;
    bool ended = false;
    bool showsPointer = false;
    bool delivering = false;
    std::thread::id threadId;
    std::thread thread;

    // The capture thread's.
    bool framesShowPointer = false;
    bool wholeFrame = true;
    bool damageReported = false;
    std::uint32_t subtractedAt = 0;
    bool exclusionChanged = false;
    bool pointerChanged = false;
    // The pointer moved since its position was last asked for; always while
    // no motion events come.
    bool pointerMoved = true;
    bool cursorShapeChanged = true;
    std::optional<CursorImage> cursor;
    std::uint32_t cursorSerial = 0;
    DamageRegion damageSince{0, 0, damageOptions};
    // What the last frame handed on showed, in its own coordinates.
    std::vector<PixelRect> blackedOut;
    PixelRect pointerDrawn;
    std::uint32_t pointerDrawnSerial = 0;
    Clock::time_point nextGrab;
    Clock::time_point nextPointerPoll;

    static std::unique_ptr<Run> open(const std::string& name, const DisplayInfo& display, bool showsPointer);
    void loop();
    void stop();
    void setShowsPointer(bool shows);

  private:
    enum class Grab { handedOn, unchanged, inconsistent, displayGone, connectionLost };
    bool takeEvents();
    bool handle(const xcb_generic_event_t& event);
    bool pointerPollDue() const { return framesShowPointer && (pointerMoved || xinputOpcode == 0); }
    void pollPointer();
    PixelRect pointerRect(int rootX, int rootY) const;
    bool wanted() const { return wholeFrame || damageReported || exclusionChanged || pointerChanged; }
    Grab grab();
    void deliver(CapturedFrame frame, bool showedPointer);
    void end(DisplayCaptureEnd why);
};

std::unique_ptr<X11DisplayCapture::Run>
X11DisplayCapture::Run::open(const std::string& name, const DisplayInfo& display, bool showsPointer) {
    const Rect& bounds = display.bounds;
    if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
        !std::isfinite(bounds.height) || std::lround(bounds.width) < 1 || std::lround(bounds.height) < 1 ||
        std::abs(bounds.x) > 32767 || std::abs(bounds.y) > 32767 || bounds.width > 32767 ||
        bounds.height > 32767) {
        refuse("the display has no size on the X screen.");
    }
    auto run = std::make_unique<Run>();
    run->area = {static_cast<int>(std::lround(bounds.x)), static_cast<int>(std::lround(bounds.y)),
                 static_cast<int>(std::lround(bounds.width)), static_cast<int>(std::lround(bounds.height))};
    run->damageSince = DamageRegion(run->area.width, run->area.height, damageOptions);
    run->showsPointer = showsPointer;
    run->framesShowPointer = showsPointer;

    int screenNumber = 0;
    run->connection.reset(xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber));
    xcb_connection_t* c = run->connection.get();
    if (xcb_connection_has_error(c)) {
        const char* fromEnvironment = std::getenv("DISPLAY");
        const std::string shown = !name.empty() ? name : fromEnvironment ? fromEnvironment : "";
        refuse(shown.empty() ? std::string("no X display is set.")
                             : "the X display \"" + shown + "\" cannot be opened.");
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        refuse("the X display has no screen " + std::to_string(screenNumber) + ".");
    }
    const xcb_screen_t* screen = screens.data;
    run->root = screen->root;

    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present ||
        !x11::reply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr))) {
        refuse("the X server shares no memory with its clients (MIT-SHM).");
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present ||
        !x11::reply(xcb_damage_query_version_reply(
            c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr))) {
        refuse("the X server does not report what changes on the screen (DAMAGE).");
    }
    if (!x11::announceXFixes(c)) {
        refuse("the X server does not show its pointer to clients (XFIXES 2).");
    }
    run->damageEvents = damage->first_event;
    run->xfixesEvents = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    // Raw motion reaches a selection on the root window from every pointer
    // device, over any window and during grabs, from XInput 2.1 on.
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput && xinput->present) {
        const auto version =
            x11::reply(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        if (version &&
            (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1))) {
            run->xinputOpcode = xinput->major_opcode;
        }
    }
    if (!serverPixelsAreBgra(setup, screen)) {
        refuse("only 24-bit true-colour screens are supported.");
    }

    const auto rootGeometry = x11::reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, run->root), nullptr));
    const PixelRect& area = run->area;
    if (!rootGeometry || area.x < 0 || area.y < 0 || area.maxX() > rootGeometry->width ||
        area.maxY() > rootGeometry->height) {
        refuse("the display is not part of the X screen.");
    }
    const std::string property(x11CaptureExclusionProperty);
    const auto atom = x11::reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(property.size()), property.data()), nullptr));
    if (!atom) {
        refuse("the X display does not answer.");
    }

    run->wakeup = std::make_shared<x11::Wakeup>();
    if (run->wakeup->fd() < 0) {
        refuse("the system has no event descriptors left.");
    }
    run->frames = x11::ShmFrames::create(c, frameCount, area.width, area.height, run->wakeup);
    if (!run->frames) {
        refuse("the X server cannot share memory with us (a remote display, or not enough shared memory).");
    }

    // Everything the thread follows is selected before it starts, so no
    // change after start() returns is missed.
    run->damage = xcb_generate_id(c);
    xcb_damage_create(c, run->damage, run->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    run->region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, run->region, 0, nullptr);
    xcb_xfixes_select_cursor_input(c, run->root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    if (run->xinputOpcode != 0) {
        // Motion as well as raw motion: an application's warp of the pointer
        // makes no raw motion, but shows as motion where nothing covers the
        // root window.
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION};
        xcb_input_xi_select_events(c, run->root, 1, &mask.head);
    }
    run->windows = std::make_unique<x11::ExcludedWindows>(c, run->root, atom->atom);
    run->windows->start();
    // A round trip, so the setup has been carried out before we return.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c)) {
        refuse("the X display went away.");
    }
    return run;
}

void X11DisplayCapture::Run::loop() {
    {
        const std::lock_guard lock(mutex);
        threadId = std::this_thread::get_id();
    }
    std::optional<DisplayCaptureEnd> why;
    while (!why) {
        // Pokes are forgotten before what they announce is looked at: one
        // that comes between the two must still cut the wait below short,
        // or a stop asked for then would wait for the next X event.
        wakeup->drain();
        {
            const std::lock_guard lock(mutex);
            if (stopping) {
                break;
            }
            if (showsPointer != framesShowPointer) {
                framesShowPointer = showsPointer;
                wholeFrame = true;
                pointerDrawn = {};
            }
        }
        if (!takeEvents()) {
            why = DisplayCaptureEnd::connectionLost;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (pointerPollDue() && now >= nextPointerPoll) {
            pointerMoved = false;
            pollPointer();
            nextPointerPoll = now + pointerPollInterval;
        }
        if (wanted() && now >= nextGrab && frames->anyFree()) {
            nextGrab = now + frameInterval;
            for (int attempt = 0; attempt < grabTries && frames->anyFree(); ++attempt) {
                const Grab outcome = grab();
                if (outcome == Grab::displayGone) {
                    why = DisplayCaptureEnd::displayGone;
                } else if (outcome == Grab::connectionLost) {
                    why = DisplayCaptureEnd::connectionLost;
                }
                if (outcome != Grab::inconsistent) {
                    break;
                }
            }
            if (why) {
                break;
            }
        }
        // Whatever came in meanwhile is read now: once in XCB's queue, an
        // event no longer wakes poll().
        if (!takeEvents()) {
            why = DisplayCaptureEnd::connectionLost;
            break;
        }

        const Clock::time_point later = Clock::now();
        std::optional<Clock::time_point> wake;
        if (wanted() && frames->anyFree()) {
            wake = nextGrab;
        }
        if (pointerPollDue()) {
            wake = wake ? std::min(*wake, nextPointerPoll) : nextPointerPoll;
        }
        timespec timeout{};
        if (wake) {
            const auto wait = std::max(Clock::duration::zero(), *wake - later);
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
            timeout.tv_sec = seconds.count();
            timeout.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count();
        }
        xcb_flush(connection.get());
        pollfd fds[2] = {{xcb_get_file_descriptor(connection.get()), POLLIN, 0}, {wakeup->fd(), POLLIN, 0}};
        ::ppoll(fds, 2, wake ? &timeout : nullptr, nullptr);
    }
    if (why) {
        end(*why);
    }
}

void X11DisplayCapture::Run::end(DisplayCaptureEnd why) {
    {
        const std::lock_guard lock(mutex);
        ended = true;
        if (stopping) {
            return;
        }
    }
    try {
        onStop(why, why == DisplayCaptureEnd::displayGone ? goneText : lostText);
    } catch (...) {
        // Nothing may cross the thread's edge; the capture is over anyway.
    }
}

bool X11DisplayCapture::Run::takeEvents() {
    while (EventHandle event{xcb_poll_for_event(connection.get())}) {
        handle(*event);
    }
    return !xcb_connection_has_error(connection.get());
}

bool X11DisplayCapture::Run::handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == 0) {
        // The error of a request nobody waits for: a window we asked about
        // was gone, and its destruction follows as an event.
        return false;
    }
    if (type == damageEvents + XCB_DAMAGE_NOTIFY) {
        // Older than the last subtraction: its damage was taken then.
        if (!before(event.full_sequence, subtractedAt)) {
            damageReported = true;
        }
        return false;
    }
    if (type == xfixesEvents + XCB_XFIXES_CURSOR_NOTIFY) {
        cursorShapeChanged = true;
        pointerChanged = pointerChanged || framesShowPointer;
        return false;
    }
    if (type == XCB_GE_GENERIC && xinputOpcode != 0) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (generic.extension == xinputOpcode &&
            (generic.event_type == XCB_INPUT_RAW_MOTION || generic.event_type == XCB_INPUT_MOTION)) {
            pointerMoved = true;
        }
        return false;
    }
    if (windows->handle(event)) {
        exclusionChanged = true;
        return true;
    }
    return false;
}

PixelRect X11DisplayCapture::Run::pointerRect(int rootX, int rootY) const {
    if (!cursor) {
        return {};
    }
    return PixelRect{rootX - static_cast<int>(cursor->hotSpot.x) - area.x,
                     rootY - static_cast<int>(cursor->hotSpot.y) - area.y, cursor->width, cursor->height}
        .clipped({0, 0, area.width, area.height});
}

void X11DisplayCapture::Run::pollPointer() {
    xcb_connection_t* c = connection.get();
    const auto where = x11::reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    if (!where) {
        return;
    }
    // Where the pointer would be drawn now, against where it was: a move on
    // another monitor changes nothing here.
    const PixelRect now = where->same_screen ? pointerRect(where->root_x, where->root_y) : PixelRect{};
    if (now != pointerDrawn) {
        pointerChanged = true;
    }
}

X11DisplayCapture::Run::Grab X11DisplayCapture::Run::grab() {
    xcb_connection_t* c = connection.get();
    const std::size_t index = *frames->take();
    std::optional<PixelBuffer> frame;
    struct GiveBack {
        Run& run;
        std::size_t index;
        std::optional<PixelBuffer>& handed;
        ~GiveBack() {
            if (!handed) {
                run.frames->giveBack(index);
            }
        }
    } giveBack{*this, index, frame};

    const bool showing = framesShowPointer;
    exclusionChanged = false;
    pointerChanged = false;
    damageReported = false;

    // One pipeline, in this order: the damage up to the grab, where the
    // excluded windows and the pointer are, then the grab itself. The
    // server answers each in turn, so all describe the same moment unless
    // another client changed something between them, which the events
    // read below tell.
    subtractedAt = xcb_damage_subtract(c, damage, XCB_NONE, region).sequence;
    const auto changed = xcb_xfixes_fetch_region(c, region);
    const auto windowQuery = windows->ask();
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> look;
    std::optional<xcb_query_pointer_cookie_t> where;
    if (showing && cursorShapeChanged) {
        look = xcb_xfixes_get_cursor_image(c);
    } else if (showing) {
        where = xcb_query_pointer(c, root);
    }
    const auto image =
        xcb_shm_get_image(c, root, static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                          static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height),
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, frames->segment(index), 0);

    const auto changedReply = x11::reply(xcb_xfixes_fetch_region_reply(c, changed, nullptr));
    const std::vector<PixelRect> windowRects = windows->collect(windowQuery);
    std::optional<std::pair<int, int>> pointerAt;
    if (look) {
        if (const auto reply = x11::reply(xcb_xfixes_get_cursor_image_reply(c, *look, nullptr))) {
            // Also without an image: asking again would not give one until
            // the server says the shape changed.
            cursor = x11::cursorImage(*reply, Rect{});
            cursorSerial = reply->cursor_serial;
            cursorShapeChanged = false;
            pointerAt = std::pair<int, int>{reply->x, reply->y};
        }
    } else if (where) {
        if (const auto reply = x11::reply(xcb_query_pointer_reply(c, *where, nullptr));
            reply && reply->same_screen) {
            pointerAt = std::pair<int, int>{reply->root_x, reply->root_y};
        }
    }
    const PixelRect whole{0, 0, area.width, area.height};
    std::vector<PixelRect> blackNow;
    for (const PixelRect& rect : windowRects) {
        const PixelRect inFrame =
            PixelRect{rect.x - area.x, rect.y - area.y, rect.width, rect.height}.clipped(whole);
        if (!inFrame.empty()) {
            blackNow.push_back(inFrame);
        }
    }
    if (changedReply) {
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(changedReply.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(changedReply.get());
        auto add = [&](const xcb_rectangle_t& r) {
            const PixelRect inFrame{r.x - area.x, r.y - area.y, r.width, r.height};
            // A change inside a window that stays black shows nowhere.
            for (const PixelRect& hidden : blackNow) {
                if (inFrame.clipped(hidden) == inFrame.clipped(whole) && contains(blackedOut, hidden)) {
                    return;
                }
            }
            damageSince.add(inFrame);
        };
        if (count > maxReportedRects) {
            add(changedReply->extents);
        } else {
            for (int i = 0; i < count; ++i) {
                add(rects[i]);
            }
        }
    }

    xcb_generic_error_t* error = nullptr;
    const auto grabbed = x11::reply(xcb_shm_get_image_reply(c, image, &error));
    if (!grabbed) {
        if (error) {
            std::free(error);
            // The rectangle no longer lies inside the screen: the monitor
            // went, or the screen shrank or was laid out anew under it.
            return Grab::displayGone;
        }
        return Grab::connectionLost;
    }

    // Everything the server sent before the grab's answer is in XCB's queue
    // now. A window-tree change it made before grabbing may have put one of
    // our windows somewhere we did not black out: grab again.
    bool stale = false;
    while (EventHandle event{xcb_poll_for_queued_event(c)}) {
        if (handle(*event) && before(event->full_sequence, image.sequence)) {
            stale = true;
        }
    }
    if (stale) {
        exclusionChanged = true;
        return Grab::inconsistent;
    }

    frame = frames->hand(index);
    for (const PixelRect& rect : blackNow) {
        fill(*frame, rect, black);
    }
    PixelRect pointerNow;
    if (showing && cursor && pointerAt) {
        pointerNow = blendPremultiplied(
            *frame, {cursor->pixels.data(), cursor->width, cursor->height},
            Rect{static_cast<double>(pointerAt->first - static_cast<int>(cursor->hotSpot.x) - area.x),
                 static_cast<double>(pointerAt->second - static_cast<int>(cursor->hotSpot.y) - area.y),
                 static_cast<double>(cursor->width), static_cast<double>(cursor->height)});
    }

    if (wholeFrame) {
        damageSince.addAll();
    }
    for (const PixelRect& rect : blackedOut) {
        if (!contains(blackNow, rect)) {
            damageSince.add(rect);
        }
    }
    for (const PixelRect& rect : blackNow) {
        if (!contains(blackedOut, rect)) {
            damageSince.add(rect);
        }
    }
    if (pointerNow != pointerDrawn || (!pointerNow.empty() && cursorSerial != pointerDrawnSerial)) {
        damageSince.add(pointerDrawn);
        damageSince.add(pointerNow);
    }
    if (damageSince.empty()) {
        // Only what we draw over moved, and not where it shows.
        return Grab::unchanged;
    }
    blackedOut = std::move(blackNow);
    pointerDrawn = pointerNow;
    pointerDrawnSerial = cursorSerial;
    wholeFrame = false;
    deliver(CapturedFrame{std::move(*frame), damageSince.take()}, showing);
    return Grab::handedOn;
}

void X11DisplayCapture::Run::deliver(CapturedFrame frame, bool showedPointer) {
    {
        const std::lock_guard lock(mutex);
        // A frame of the old pointer setting never follows the change; the
        // next one, whole, does.
        if (stopping || showsPointer != showedPointer) {
            return;
        }
        delivering = true;
    }
    try {
        onFrame(std::move(frame));
    } catch (...) {
        // Nothing may cross the thread's edge; the next frame comes anyway.
    }
    {
        const std::lock_guard lock(mutex);
        delivering = false;
    }
    idle.notify_all();
}

void X11DisplayCapture::Run::stop() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wakeup->poke();
    // From a callback the thread ends once it returns; the owner joins it.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
        thread.join();
    }
}

void X11DisplayCapture::Run::setShowsPointer(bool shows) {
    std::unique_lock lock(mutex);
    if (stopping || ended) {
        throw DisplayCaptureError(notRunningText);
    }
    if (showsPointer == shows) {
        return;
    }
    showsPointer = shows;
    wakeup->poke();
    // A frame on its way out under the old setting is let through first, so
    // none arrives after we return; from inside the callback there is none.
    if (threadId != std::this_thread::get_id()) {
        idle.wait(lock, [this] { return !delivering; });
    }
}

X11DisplayCapture::X11DisplayCapture() : X11DisplayCapture(Options{}) {}

X11DisplayCapture::X11DisplayCapture(Options options) : options_(std::move(options)) {}

X11DisplayCapture::~X11DisplayCapture() {
    stop();
}

void X11DisplayCapture::start(const DisplayInfo& display, bool showsPointer, OnFrame onFrame, OnStop onStop) {
    if (run_) {
        throw DisplayCaptureError("This screen capture has already run; each run needs a new one.");
    }
    auto run = Run::open(options_.display, display, showsPointer);
    run->onFrame = std::move(onFrame);
    run->onStop = std::move(onStop);
    // In place before the thread starts: its callbacks may already call
    // setShowsPointer on us.
    run_ = std::move(run);
    Run* r = run_.get();
    try {
        r->thread = std::thread([r] { r->loop(); });
    } catch (const std::system_error&) {
        run_.reset();
        refuse("no thread can be started for it.");
    }
}

void X11DisplayCapture::setShowsPointer(bool showsPointer) {
    if (!run_) {
        throw DisplayCaptureError(notRunningText);
    }
    run_->setShowsPointer(showsPointer);
}

void X11DisplayCapture::stop() {
    if (run_) {
        run_->stop();
    }
}

} // namespace halvorine
