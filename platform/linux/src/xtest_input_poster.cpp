#include "halvorine/platform/xtest_input_poster.hpp"

#include "input_event_queue.hpp"
#include "x11_display.hpp"
#include "xtest_connection.hpp"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace halvorine {

using xtest::Connection;

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
// Clang 14 does not deduce an aggregate's arguments by itself.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

// What the poster asks of an event before it posts it.
struct XTestInputPoster::Traits {
    // The desktop has a way to express it.
    bool postable = true;
    // It lets go of something.
    bool release = false;
    bool pressesButton = false;
    // It may bind a key code or ask the desktop first, which waits for the
    // server or the desktop's settings.
    bool binds = false;
    // Where a move puts the pointer.
    std::optional<Point> moveTo{};
};

// What the engine thread and the poster's thread share, under the mutex.
struct XTestInputPoster::Shared {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::condition_variable posted;
    InputEventQueue queue;
    bool stopping = false;
    bool broken = false;
    // A batch taken and not yet acknowledged by the server.
    bool busy = false;
    // A button went down among the events post() posted at once: the
    // double-click time is read again.
    bool directPressed = false;
    std::uint64_t syncsAsked = 0;
    std::uint64_t syncsDone = 0;
    // Where the pointer is, as far as anyone knows, and when the server last
    // said so or a move put it there; how many moves were posted, so that a
    // reading taken before the latest of them is not believed over it.
    std::optional<Point> pointer;
    Clock::time_point pointerRead;
    std::uint64_t moves = 0;
    double doubleClickInterval = defaultDoubleClickInterval;
    // By Modifier: whether the server has a key for it.
    std::array<bool, 4> modifiers{};

    bool idle() const { return !busy && queue.empty(); }

    // The server says the pointer is on this pixel: a point inside it that
    // we put it on stays exact.
    void pointerAt(std::int16_t x, std::int16_t y) {
        if (!pointer || xtest::pixel(pointer->x) != x || xtest::pixel(pointer->y) != y) {
            pointer = Point{static_cast<double>(x), static_cast<double>(y)};
        }
        pointerRead = Clock::now();
    }

    void takeModifiers(const Connection& k) {
        for (std::size_t i = 0; i < modifiers.size(); ++i) {
            modifiers[i] = k.modifierCodes[i].has_value();
        }
    }
};

XTestInputPoster::XTestInputPoster() : XTestInputPoster(Options{}) {}

XTestInputPoster::XTestInputPoster(Options options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
    if (!options_.shortcuts) {
        options_.shortcuts = sessionDesktopShortcuts();
    }
}

XTestInputPoster::~XTestInputPoster() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->queue.pushReleaseAll();
            shared_->stopping = true;
        }
        wake();
        thread_.join();
    }
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

// Opened on first use, and again while no server could be reached yet.
bool XTestInputPoster::open() {
    auto made = Connection::open(options_.display, options_.shortcuts);
    if (!made) {
        return false;
    }
    const double interval = made->readDoubleClickInterval();
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || made->broken()) {
        if (wake >= 0) {
            ::close(wake);
        }
        return false;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->doubleClickInterval = interval;
        shared_->takeModifiers(*made);
    }
    wake_ = wake;
    connection_ = std::move(made);
    thread_ = std::thread([this] { run(); });
    return true;
}

// Once a connection broke the poster posts nothing more: its server is
// gone, and a server started later under the same name belongs to another
// session, which no phone was given control of.
bool XTestInputPoster::usable() {
    if (!connection_) {
        return open();
    }
    if (lost_ || connection_->broken() || connection_->hungUp()) {
        lost_ = true;
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    return !shared_->broken;
}

// The same without asking the kernel whether the server hung up, for what
// a phone's every move calls after allowed() has asked: a server that went
// since then loses the event either way. The caller checks shared_->broken.
bool XTestInputPoster::stillUsable() {
    if (!connection_) {
        return open();
    }
    return !lost_ && !connection_->broken();
}

void XTestInputPoster::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

bool XTestInputPoster::allowed() {
    return !x11::waylandSession() && usable();
}

std::optional<Point> XTestInputPoster::pointerLocation() {
    if (!stillUsable()) {
        return std::nullopt;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->broken) {
            return std::nullopt;
        }
        if (shared_->pointer &&
            (!shared_->idle() || Shared::Clock::now() - shared_->pointerRead < options_.pointerTrustedFor)) {
            return shared_->pointer;
        }
    }
    // Nothing of ours is on its way: the server's answer is where the
    // pointer is now, whoever moved it.
    const auto read = connection_->queryPointer();
    std::lock_guard lock(shared_->mutex);
    if (read) {
        shared_->pointerAt(read->first, read->second);
    }
    return shared_->pointer;
}

double XTestInputPoster::doubleClickInterval() {
    std::lock_guard lock(shared_->mutex);
    return shared_->doubleClickInterval;
}

// One look at an event, under the mutex: all that is asked of it before it
// is posted or queued.
XTestInputPoster::Traits XTestInputPoster::traitsOf(const InputEvent& event) const {
    auto keyPostable = [this](const KeyEvent& key) {
        if (const auto modifier = modifierOfKey(key.code)) {
            return shared_->modifiers[static_cast<std::size_t>(*modifier)];
        }
        const int code = key.code + xtest::keyCodeOffset;
        return code >= connection_->minKeycode && code <= connection_->maxKeycode;
    };
    return std::visit(
        Overloaded{
            [](const PointerMoveEvent& move) { return Traits{.moveTo = move.to}; },
            [](const MouseButtonEvent& click) {
                return Traits{.release = !click.down, .pressesButton = click.down};
            },
            [](const ScrollEvent&) { return Traits{}; },
            [&](const KeyEvent& key) { return Traits{.postable = keyPostable(key), .release = !key.down}; },
            [](const CharacterEvent& character) {
                return Traits{.postable = !xtest::keysymsOf(character.character).empty(), .binds = true};
            },
            [](const InputSourceKeyEvent& inputSource) {
                return Traits{.release = !inputSource.down, .binds = true};
            },
            [](const SystemKeyEvent& system) {
                return Traits{.postable = xtest::keysymOf(system.key).has_value(),
                              .release = !system.down,
                              .binds = true};
            },
        },
        event);
}

bool XTestInputPoster::canPost(const InputEvent& event) {
    if (!usable()) {
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.hasRoom() && traitsOf(event).postable;
}

bool XTestInputPoster::post(const InputEvent& event) {
    if (!stillUsable()) {
        return false;
    }
    // With nothing waiting and no batch being posted, the event goes to
    // the server from here and now, which spares it the hop to the poster's
    // thread: on a busy machine, waiting for that thread to run is most of
    // an event's way. Nor is the poster's thread woken for it, but after a
    // press (to read the double-click time): a thread woken beside the
    // server and the client the event goes to would compete with them for
    // a core. What bounds events posted at once is the socket: while the
    // server has not read what came before, they queue.
    Connection& k = *connection_;
    // What the server sends wakes the poster's thread, which reads it; what
    // XCB read meanwhile for a reply here waits in its queue.
    std::unique_lock use(k.use, std::try_to_lock);
    if (use) {
        k.readEvents(false);
    }
    bool direct = false;
    bool wakeThread = false;
    {
        std::lock_guard lock(shared_->mutex);
        const Traits traits = traitsOf(event);
        // Room for releases is kept below the queue's limit, which is all
        // that refuses them.
        if (shared_->broken || !traits.postable || (!traits.release && !shared_->queue.hasRoom())) {
            return false;
        }
        // A stale modifier mapping is read again first, and a key code may
        // have to be bound: neither waits for the server here.
        direct = use && shared_->queue.empty() && !shared_->stopping && !k.modifiersStale && !traits.binds &&
                 k.keepingUp();
        if (direct) {
            wakeThread = traits.pressesButton && !shared_->directPressed;
            shared_->directPressed = shared_->directPressed || traits.pressesButton;
        } else {
            wakeThread = shared_->queue.empty();
            if (!shared_->queue.push(event)) {
                return false;
            }
        }
        if (traits.moveTo) {
            shared_->pointer = traits.moveTo;
            ++shared_->moves;
            if (direct) {
                shared_->pointerRead = Shared::Clock::now();
            }
        }
    }
    if (direct) {
        k.post(event);
        xcb_flush(k.c);
    }
    if (use) {
        use.unlock();
    }
    if (wakeThread) {
        wake();
    }
    return true;
}

void XTestInputPoster::releaseAll() {
    // Nothing is held on a connection that is not open.
    if (!connection_ || !thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.pushReleaseAll();
    }
    wake();
}

bool XTestInputPoster::waitUntilPosted() {
    if (!connection_) {
        return false;
    }
    std::unique_lock lock(shared_->mutex);
    const std::uint64_t ticket = ++shared_->syncsAsked;
    lock.unlock();
    wake();
    lock.lock();
    shared_->posted.wait(lock, [&] { return shared_->broken || shared_->syncsDone >= ticket; });
    return !shared_->broken;
}

// The poster's thread: waits for events to post or for the server to say
// something, posts whatever waits as one batch, then waits for the server
// to have handled it and whatever post() posted at once, with one question.
void XTestInputPoster::run() {
    Connection& k = *connection_;
    std::array<pollfd, 2> fds{pollfd{.fd = xcb_get_file_descriptor(k.c), .events = POLLIN, .revents = 0},
                              pollfd{.fd = wake_, .events = POLLIN, .revents = 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            std::lock_guard lock(shared_->mutex);
            shared_->broken = true;
            shared_->posted.notify_all();
            return;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
        }
        std::unique_lock use(k.use);
        k.readEvents();
        std::vector<InputEventQueue::Item> batch;
        std::uint64_t syncs = 0;
        std::uint64_t moves = 0;
        bool pressed = false;
        bool stopping = false;
        bool nothing = false;
        {
            std::lock_guard lock(shared_->mutex);
            if (k.broken()) {
                shared_->broken = true;
                shared_->posted.notify_all();
                return;
            }
            batch = shared_->queue.take();
            syncs = shared_->syncsAsked;
            moves = shared_->moves;
            pressed = std::exchange(shared_->directPressed, false);
            stopping = shared_->stopping;
            nothing = batch.empty() && syncs == shared_->syncsDone && !pressed;
            if (nothing && stopping) {
                return;
            }
            shared_->busy = !batch.empty();
        }
        if (nothing) {
            // The keyboard changed while nothing was posted: the modifiers
            // are read again now rather than in front of the next key.
            if (k.modifiersStale) {
                k.readModifiers();
                std::lock_guard lock(shared_->mutex);
                shared_->takeModifiers(k);
            }
            continue;
        }
        for (const auto& item : batch) {
            if (const auto* event = std::get_if<InputEvent>(&item)) {
                pressed = k.post(*event) || pressed;
            } else {
                k.releaseAll();
            }
        }
        // Asked while no one else posts, so the answer comes once the
        // server has handled everything posted until now; waited for while
        // post() may post more.
        const xcb_query_pointer_cookie_t asked = xcb_query_pointer(k.c, k.root);
        use.unlock();
        const auto pointer = x11::reply(xcb_query_pointer_reply(k.c, asked, nullptr));
        const double interval = pressed ? k.readDoubleClickInterval() : 0;
        use.lock();
        k.readEvents();
        if (k.modifiersStale) {
            k.readModifiers();
        }
        std::lock_guard lock(shared_->mutex);
        shared_->busy = false;
        // A move posted or queued since the batch was taken is where the
        // pointer is going: the reading is older than that.
        if (pointer && shared_->moves == moves) {
            shared_->pointerAt(pointer->root_x, pointer->root_y);
        }
        if (pressed) {
            shared_->doubleClickInterval = interval;
        }
        shared_->takeModifiers(k);
        shared_->broken = k.broken();
        shared_->syncsDone = syncs;
        shared_->posted.notify_all();
        if (shared_->broken || (stopping && shared_->queue.empty())) {
            return;
        }
    }
}

} // namespace halvorine
