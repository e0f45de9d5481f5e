#include "halvorine/platform/x11_display_capture.hpp"
#include "halvorine/platform/xrandr_display_list.hpp"
#include "test_services.hpp"
#include "x11_drawing_client.hpp"
#include "x11_test_helpers.hpp"
#include "xvfb.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

using Bgr = std::array<std::uint8_t, 3>;

constexpr Bgr bgr(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb >> 16)};
}

constexpr std::uint32_t grey = 0x808080;
constexpr std::uint32_t green = 0x00c000;
constexpr std::uint32_t blue = 0x0000ff;
constexpr std::uint32_t red = 0xff0000;
// The colour of this application's own windows in the tests: no frame may
// ever show it.
constexpr std::uint32_t magenta = 0xff00ff;
constexpr Bgr black = bgr(0);

const std::string property(x11CaptureExclusionProperty);

std::string describe(const PixelRect& r) {
    std::ostringstream out;
    out << "(" << r.x << ", " << r.y << ", " << r.width << " × " << r.height << ")";
    return out.str();
}

bool inside(const PixelRect& r, int x, int y) {
    return x >= r.x && x < r.maxX() && y >= r.y && y < r.maxY();
}

PixelRect translated(const PixelRect& r, int dx, int dy) {
    return {r.x + dx, r.y + dy, r.width, r.height};
}

// A frame as the tests keep it: its pixels copied out, so the capture gets
// its buffer back at once.
struct Shot {
    std::size_t number = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    std::vector<PixelRect> damage;

    Bgr at(int x, int y) const {
        const std::uint8_t* p = bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
    // Whether every pixel of `rect` (clipped to the frame) has `colour`.
    bool all(const PixelRect& rect, Bgr colour) const {
        const PixelRect in = rect.clipped({0, 0, width, height});
        for (int y = in.y; y < in.maxY(); ++y) {
            for (int x = in.x; x < in.maxX(); ++x) {
                if (at(x, y) != colour) {
                    return false;
                }
            }
        }
        return true;
    }
    // The smallest rectangle holding every pixel of `colour`; empty when none.
    PixelRect bounds(Bgr colour) const {
        int left = width, top = height, right = 0, bottom = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (at(x, y) == colour) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x + 1);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
        return right > left ? PixelRect{left, top, right - left, bottom - top} : PixelRect{};
    }
    // Whether `frame` still holds the pixels this shot copied out of it.
    bool sameAs(const PixelBuffer& frame) const {
        if (frame.width() != width || frame.height() != height) {
            return false;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            if (std::memcmp(frame.row(y), bgra.data() + y * rowBytes, rowBytes) != 0) {
                return false;
            }
        }
        return true;
    }
    bool damaged(int x, int y) const {
        return std::any_of(damage.begin(), damage.end(), [&](const PixelRect& r) { return inside(r, x, y); });
    }
    bool covers(const PixelRect& rect) const {
        const PixelRect in = rect.clipped({0, 0, width, height});
        for (int y = in.y; y < in.maxY(); ++y) {
            for (int x = in.x; x < in.maxX(); ++x) {
                if (!damaged(x, y)) {
                    return false;
                }
            }
        }
        return true;
    }
};

// Takes what a capture delivers on its thread. Checks every frame as it
// comes: the damage lies inside the frame and covers every pixel that
// differs from the frame before, and no frame shows a forbidden colour.
class Sink {
  public:
    DisplayCapture::OnFrame frames() {
        return [this](CapturedFrame frame) { take(std::move(frame)); };
    }
    DisplayCapture::OnStop stops() {
        return [this](DisplayCaptureEnd why, const std::string& text) {
            const std::lock_guard lock(mutex_);
            if (closed_) {
                problems_.push_back("a stop after the capture was stopped");
            }
            ++stopCount_;
            stopReason_ = why;
            stopText_ = text;
            arrived_.notify_all();
        };
    }

    // The frames that follow come from a new capture: the first reports
    // the whole frame as damage, and is not compared with the last one.
    void newRun() {
        const std::lock_guard lock(mutex_);
        previous_.reset();
    }
    // From now on every callback is a fault.
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void forbid(Bgr colour) {
        const std::lock_guard lock(mutex_);
        forbidden_ = colour;
    }
    // Keeps the delivered buffers, as a consumer that falls behind does.
    void hold(bool holding) {
        const std::lock_guard lock(mutex_);
        holding_ = holding;
    }
    std::vector<PixelBuffer> takeHeld() {
        const std::lock_guard lock(mutex_);
        return std::exchange(held_, {});
    }
    // Keeps the newest buffer until the next one arrives, as a consumer
    // that encodes its newest frame does, and checks then that it still
    // shows what it showed when it came.
    void keepNewest(bool keeping) {
        const std::lock_guard lock(mutex_);
        keepNewest_ = keeping;
    }
    // Runs inside the frame callback, on the capture's thread.
    void onEachFrame(std::function<void()> hook) {
        const std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    std::size_t count() const {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    int stopCount() const {
        const std::lock_guard lock(mutex_);
        return stopCount_;
    }
    std::optional<DisplayCaptureEnd> stopReason() const {
        const std::lock_guard lock(mutex_);
        return stopReason_;
    }
    std::string stopText() const {
        const std::lock_guard lock(mutex_);
        return stopText_;
    }
    std::vector<std::string> problems() const {
        const std::lock_guard lock(mutex_);
        return problems_;
    }

    // The first frame numbered above `after` that `want` accepts (any, when
    // there is no `want`). The bound only makes a broken capture fail
    // instead of hanging.
    std::optional<Shot> next(std::size_t after, const std::function<bool(const Shot&)>& want = {},
                             std::chrono::seconds bound = 20s) {
        std::unique_lock lock(mutex_);
        std::size_t looked = after;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (const Shot& shot : recent_) {
                if (shot.number <= looked) {
                    continue;
                }
                if (shot.number > looked + 1) {
                    ADD_FAILURE() << "frames " << looked + 1 << " to " << shot.number - 1
                                  << " went by unseen";
                }
                looked = shot.number;
                if (!want || want(shot)) {
                    return shot;
                }
            }
            if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
                return std::nullopt;
            }
        }
    }
    bool waitForStop() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 20s, [this] { return stopCount_ > 0; });
    }

  private:
    void take(CapturedFrame frame) {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mutex_);
            hook = hook_;
        }
        if (hook) {
            hook();
        }
        Shot shot;
        shot.width = frame.pixels.width();
        shot.height = frame.pixels.height();
        shot.damage = frame.damage;
        shot.bgra.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
        for (int y = 0; y < shot.height; ++y) {
            std::memcpy(shot.bgra.data() + static_cast<std::size_t>(y) * shot.width * 4, frame.pixels.row(y),
                        static_cast<std::size_t>(shot.width) * 4);
        }
        const std::lock_guard lock(mutex_);
        if (closed_) {
            problems_.push_back("a frame after the capture was stopped");
        }
        shot.number = ++count_;
        check(shot);
        if (holding_) {
            held_.push_back(frame.pixels);
        }
        if (kept_ && previous_ && !previous_->sameAs(*kept_)) {
            problems_.push_back("frame " + std::to_string(previous_->number) + " changed while it was kept");
        }
        kept_.reset();
        if (keepNewest_) {
            kept_ = frame.pixels;
        }
        previous_ = shot;
        recent_.push_back(std::move(shot));
        if (recent_.size() > 32) {
            recent_.pop_front();
        }
        arrived_.notify_all();
    }

    void check(const Shot& shot) {
        const PixelRect whole{0, 0, shot.width, shot.height};
        for (const PixelRect& r : shot.damage) {
            if (r.empty() || r.clipped(whole) != r) {
                problems_.push_back("frame " + std::to_string(shot.number) + ": damage " + describe(r) +
                                    " is empty or outside the frame");
            }
        }
        if (!previous_) {
            if (shot.damage != std::vector<PixelRect>{whole}) {
                std::string damage;
                for (const PixelRect& r : shot.damage) {
                    damage += " " + describe(r);
                }
                problems_.push_back("the first frame does not report the whole frame as damage, only" +
                                    damage);
            }
        } else if (previous_->width != shot.width || previous_->height != shot.height) {
            problems_.push_back("frame " + std::to_string(shot.number) + " changed size");
        } else {
            for (int y = 0; y < shot.height; ++y) {
                for (int x = 0; x < shot.width; ++x) {
                    if (previous_->at(x, y) != shot.at(x, y) && !shot.damaged(x, y)) {
                        problems_.push_back("frame " + std::to_string(shot.number) + ": pixel (" +
                                            std::to_string(x) + ", " + std::to_string(y) +
                                            ") changed outside the damage");
                        return;
                    }
                }
            }
        }
        if (forbidden_ && !shot.bounds(*forbidden_).empty()) {
            problems_.push_back("frame " + std::to_string(shot.number) + " shows the forbidden colour at " +
                                describe(shot.bounds(*forbidden_)));
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::size_t count_ = 0;
    std::deque<Shot> recent_;
    std::optional<Shot> previous_;
    std::optional<Bgr> forbidden_;
    bool holding_ = false;
    std::vector<PixelBuffer> held_;
    bool keepNewest_ = false;
    std::optional<PixelBuffer> kept_;
    std::function<void()> hook_;
    bool closed_ = false;
    int stopCount_ = 0;
    std::optional<DisplayCaptureEnd> stopReason_;
    std::string stopText_;
    std::vector<std::string> problems_;
};

// Keeps changing a small square on its own connection, so that frames keep
// coming while a test does something else.
class Ticker {
  public:
    Ticker(const std::string& display, const PixelRect& square) : client_(display) {
        thread_ = std::thread([this, square] {
            for (std::uint32_t i = 0; !stop_; ++i) {
                client_.fill(square, i % 2 ? 0x203040 : 0x405060);
                std::this_thread::sleep_for(3ms);
            }
        });
    }
    ~Ticker() {
        stop_ = true;
        thread_.join();
    }

  private:
    DrawingClient client_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

class X11DisplayCaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty());
        ASSERT_TRUE(client.connected());
    }
    void TearDown() override {
        for (const auto& problem : sink.problems()) {
            ADD_FAILURE() << problem;
        }
    }

    DisplayInfo display(const std::string& name = {}) {
        XRandrDisplayList list({.display = xvfb.display()});
        const auto displays = list.displays();
        EXPECT_TRUE(displays.has_value());
        if (!displays) {
            return {};
        }
        for (const auto& d : *displays) {
            if (name.empty() ? d.primary : d.name == name) {
                return d;
            }
        }
        ADD_FAILURE() << "no display " << name;
        return {};
    }
    std::unique_ptr<X11DisplayCapture> started(const DisplayInfo& display, bool showsPointer = false) {
        auto capture = std::make_unique<X11DisplayCapture>(X11DisplayCapture::Options{xvfb.display()});
        sink.newRun();
        capture->start(display, showsPointer, sink.frames(), sink.stops());
        return capture;
    }

    Xvfb xvfb{"640x480x24"};
    DrawingClient client{xvfb.display()};
    Sink sink;
};

// 8 × 8 tiles of colours that differ from each neighbour's in red and green,
// so a frame off by a pixel anywhere shows.
std::uint32_t tileColour(int x, int y) {
    const auto tx = static_cast<std::uint32_t>(x / 8);
    const auto ty = static_cast<std::uint32_t>(y / 8);
    return ((tx * 3) & 0xff) << 16 | ((ty * 4) & 0xff) << 8 | ((tx * ty + 17) & 0xff);
}

TEST_F(X11DisplayCaptureTest, TheScreensPixelsComeOutExactly) {
    for (int y = 0; y < 480; y += 8) {
        for (int x = 0; x < 640; x += 8) {
            client.fill({x, y, 8, 8}, tileColour(x, y));
        }
    }
    ASSERT_EQ(runOnDisplay(xvfb.display(), {"xrandr", "--display", xvfb.display(), "--setmonitor", "right",
                                            "360/95x480/127+280+0", "none"}),
              0);
    struct Row {
        std::string name;
        DisplayInfo display;
    };
    const std::vector<Row> rows = {
        {.name = "the whole screen", .display = display()},
        {.name = "a monitor to the right", .display = display("right")},
        {.name = "a rectangle inside", .display = {.id = 7, .name = "inside", .bounds = {100, 50, 300, 200}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Rect& b = row.display.bounds;
        // Counted before the start: the first frame may arrive before
        // `started` returns.
        const std::size_t before = sink.count();
        auto capture = started(row.display);
        const auto shot = sink.next(before);
        capture->stop();
        ASSERT_TRUE(shot);
        ASSERT_EQ(shot->width, static_cast<int>(b.width));
        ASSERT_EQ(shot->height, static_cast<int>(b.height));
        EXPECT_EQ(shot->damage, (std::vector<PixelRect>{{0, 0, shot->width, shot->height}}));
        int wrong = 0;
        for (int y = 0; y < shot->height; ++y) {
            for (int x = 0; x < shot->width; ++x) {
                const int screenX = x + static_cast<int>(b.x);
                const int screenY = y + static_cast<int>(b.y);
                if (shot->at(x, y) != bgr(tileColour(screenX, screenY)) && wrong++ < 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is not the screen's (" << screenX
                                  << ", " << screenY << ")";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(X11DisplayCaptureTest, WindowsCarryingThePropertyAreBlack) {
    client.setRootBackground(grey);
    sink.forbid(bgr(magenta));
    // A top-level window of ours.
    const auto own = client.createWindow(client.root(), {40, 40, 100, 80}, magenta);
    client.setProperty(own, property, true);
    client.map(own);
    // Ours inside a window manager's frame, and inside a frame's wrapper.
    const auto frame = client.createWindow(client.root(), {300, 100, 200, 150}, green);
    const auto framed = client.createWindow(client.root(), {0, 0, 120, 90}, magenta);
    client.setProperty(framed, property, true);
    client.reparent(framed, frame, 20, 30);
    client.map(framed);
    client.map(frame);
    const auto outer = client.createWindow(client.root(), {50, 300, 200, 150}, green);
    const auto wrapper = client.createWindow(outer, {10, 10, 180, 130}, blue);
    const auto wrapped = client.createWindow(wrapper, {10, 10, 100, 60}, magenta);
    client.setProperty(wrapped, property, true);
    client.map(wrapped);
    client.map(wrapper);
    client.map(outer);
    // Somebody else's, and one of ours that is not mapped.
    const auto theirs = client.createWindow(client.root(), {520, 20, 100, 100}, blue);
    client.map(theirs);
    const auto hidden = client.createWindow(client.root(), {520, 300, 100, 100}, magenta);
    client.setProperty(hidden, property, true);

    auto capture = started(display());
    const auto shot = sink.next(0);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->all({40, 40, 100, 80}, black));
    EXPECT_TRUE(shot->all({320, 130, 120, 90}, black));
    EXPECT_TRUE(shot->all({70, 320, 100, 60}, black));
    // Around ours, the frames and the rest of the screen stay as they are.
    EXPECT_TRUE(shot->all({300, 100, 200, 30}, bgr(green)));
    EXPECT_TRUE(shot->all({440, 130, 60, 90}, bgr(green)));
    EXPECT_TRUE(shot->all({60, 310, 180, 10}, bgr(blue)));
    EXPECT_TRUE(shot->all({520, 20, 100, 100}, bgr(blue)));
    EXPECT_TRUE(shot->all({520, 300, 100, 100}, bgr(grey)));
    EXPECT_TRUE(shot->all({0, 0, 520, 40}, bgr(grey)));
}

// The stream must never show the application, least of all the moment one
// of its windows appears: every frame is checked, while another client keeps
// frames coming so that grabs race the window's appearance.
TEST_F(X11DisplayCaptureTest, OurWindowsAreBlackFromTheFirstFrameThatCouldShowThem) {
    client.setRootBackground(grey);
    sink.forbid(bgr(magenta));
    const PixelRect ticking{600, 440, 20, 20};
    auto capture = started(display());
    ASSERT_TRUE(sink.next(0));
    Ticker ticker(xvfb.display(), ticking);

    for (int cycle = 0; cycle < 6; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const PixelRect place{30 + cycle * 40, 40 + cycle * 20, 160, 100};
        const bool framed = cycle % 2 == 1;
        std::size_t seen = sink.count();
        DrawingClient::Window outer = 0;
        DrawingClient::Window own = 0;
        if (framed) {
            // As a window manager does it: the frame shows first, the client
            // comes in from the root, and is mapped inside it.
            outer = client.createWindow(
                client.root(), {place.x - 5, place.y - 20, place.width + 10, place.height + 25}, green);
            client.map(outer);
            own = client.createWindow(client.root(), {0, 0, place.width, place.height}, magenta);
            client.setProperty(own, property, true);
            client.reparent(own, outer, 5, 20);
            client.map(own);
        } else {
            own = client.createWindow(client.root(), place, magenta);
            client.setProperty(own, property, true);
            client.map(own);
        }
        // The application paints its window again, as applications do.
        client.fill(own, {0, 0, place.width, place.height}, magenta);
        auto shot = sink.next(seen, [&](const Shot& s) { return s.all(place, black); });
        ASSERT_TRUE(shot) << "our window never showed as black";

        seen = sink.count();
        const PixelRect moved = translated(place, 60, 90);
        client.move(framed ? outer : own, framed ? moved.x - 5 : moved.x, framed ? moved.y - 20 : moved.y);
        shot = sink.next(seen, [&](const Shot& s) {
            return s.all(moved, black) && s.all(place.clipped({0, 0, 640, moved.y - 20}), bgr(grey));
        });
        ASSERT_TRUE(shot) << "the black did not follow the window";

        seen = sink.count();
        client.destroy(framed ? outer : own);
        shot = sink.next(seen, [&](const Shot& s) { return s.all(moved, bgr(grey)); });
        ASSERT_TRUE(shot) << "the black stayed after the window went";
    }
}

// Putting the property on a window draws nothing, so no damage tells the
// capture; it must notice by itself, both ways, also inside a frame.
TEST_F(X11DisplayCaptureTest, TheBlackFollowsThePropertyOfAShownWindow) {
    client.setRootBackground(grey);
    constexpr std::uint32_t yellow = 0xffff00;
    const auto topLevel = client.createWindow(client.root(), {20, 20, 100, 100}, yellow);
    client.map(topLevel);
    const auto frame = client.createWindow(client.root(), {300, 200, 200, 150}, green);
    const auto framed = client.createWindow(frame, {10, 10, 100, 100}, yellow);
    client.map(framed);
    client.map(frame);
    auto capture = started(display());
    ASSERT_TRUE(sink.next(0));
    struct Row {
        std::string name;
        DrawingClient::Window window;
        PixelRect place;
    };
    const std::vector<Row> rows = {
        {.name = "a top-level window", .window = topLevel, .place = {20, 20, 100, 100}},
        {.name = "a window in a frame", .window = framed, .place = {310, 210, 100, 100}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::size_t seen = sink.count();
        client.setProperty(row.window, property, true);
        auto shot = sink.next(seen);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(shot->all(row.place, black));
        seen = sink.count();
        client.setProperty(row.window, property, false);
        shot = sink.next(seen);
        ASSERT_TRUE(shot);
        EXPECT_TRUE(shot->all(row.place, bgr(yellow)));
    }
}

TEST_F(X11DisplayCaptureTest, AStillScreenDeliversNothingAfterItsFirstFrame) {
    client.setRootBackground(grey);
    client.fill({10, 10, 50, 50}, blue);
    for (const bool showsPointer : {false, true}) {
        SCOPED_TRACE(showsPointer ? "with the pointer" : "without the pointer");
        const std::size_t before = sink.count();
        auto capture = started(display(), showsPointer);
        ASSERT_TRUE(sink.next(before));
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(sink.count(), before + 1);
        capture->stop();
    }
}

TEST_F(X11DisplayCaptureTest, DamageCoversWhatChangedAndNoMore) {
    client.setRootBackground(grey);
    const auto theirs = client.createWindow(client.root(), {200, 100, 80, 60}, blue);
    client.map(theirs);
    // Away from the top-left corner, so the frame's own coordinates differ
    // from the screen's.
    const PixelRect area{100, 50, 300, 200};
    auto capture = started({.id = 1, .name = "area", .bounds = {100, 50, 300, 200}});
    ASSERT_TRUE(sink.next(0));
    struct Row {
        std::string name;
        PixelRect drawn; // on the screen
        DrawingClient::Window window = 0;
    };
    const std::vector<Row> rows = {
        {.name = "a small square", .drawn = {150, 80, 5, 5}},
        {.name = "inside somebody's window", .drawn = {210, 110, 10, 10}, .window = theirs},
        {.name = "one pixel in the corner", .drawn = {100, 50, 1, 1}},
        {.name = "across the top-left edge", .drawn = {90, 40, 30, 20}},
        {.name = "across the bottom-right edge", .drawn = {390, 240, 50, 50}},
        {.name = "a line across", .drawn = {0, 120, 640, 2}},
    };
    std::uint32_t colour = 0x102030;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t seen = sink.count();
        // Nothing of this lies inside the area: no frame for it.
        client.fill({500, 300, 40, 40}, colour += 0x010101);
        if (row.window) {
            client.fill(row.window, translated(row.drawn, -200, -100), colour);
        } else {
            client.fill(row.drawn, colour);
        }
        const auto shot = sink.next(seen);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->number, seen + 1) << "a change outside the area made a frame";
        const PixelRect inFrame =
            translated(row.drawn, -area.x, -area.y).clipped({0, 0, area.width, area.height});
        EXPECT_TRUE(shot->all(inFrame, bgr(colour)));
        EXPECT_TRUE(shot->covers(inFrame));
        for (const PixelRect& r : shot->damage) {
            EXPECT_EQ(r.clipped(inFrame), r)
                << "damage " << describe(r) << " reaches past " << describe(inFrame);
        }
    }
}

TEST_F(X11DisplayCaptureTest, ThePointerIsDrawnWhereItIsWhileShown) {
    client.setRootBackground(blue);
    // An 8 × 8 red pointer whose hot spot is 3 pixels in and 2 down.
    client.setRootPointer(8, 8, red, 3, 2);
    ASSERT_TRUE(movePointer(xvfb.display(), PointerMove::warp, 100, 100));
    auto capture = started(display(), true);
    auto shot = sink.next(0);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->bounds(bgr(red)), (PixelRect{97, 98, 8, 8}));

    struct Row {
        std::string name;
        PointerMove how;
        int x, y;
        PixelRect drawn;
    };
    const std::vector<Row> rows = {
        {.name = "moved by XTest",
         .how = PointerMove::xtestMotion,
         .x = 300,
         .y = 200,
         .drawn = {297, 198, 8, 8}},
        {.name = "warped", .how = PointerMove::warp, .x = 20, .y = 400, .drawn = {17, 398, 8, 8}},
        {.name = "in the top-left corner", .how = PointerMove::warp, .x = 0, .y = 0, .drawn = {0, 0, 5, 6}},
        {.name = "in the bottom-right corner",
         .how = PointerMove::xtestMotion,
         .x = 639,
         .y = 479,
         .drawn = {636, 477, 4, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t seen = sink.count();
        ASSERT_TRUE(movePointer(xvfb.display(), row.how, row.x, row.y));
        shot = sink.next(seen, [&](const Shot& s) { return s.bounds(bgr(red)) == row.drawn; });
        ASSERT_TRUE(shot) << "the pointer never showed at " << describe(row.drawn);
        EXPECT_TRUE(shot->all(row.drawn, bgr(red)));
    }

    // A new shape where the pointer stands: nothing moved, and XDAMAGE says
    // nothing of pointers.
    std::size_t seen = sink.count();
    client.setRootPointer(4, 4, green, 0, 0);
    shot = sink.next(seen, [&](const Shot& s) { return s.bounds(bgr(green)) == PixelRect{639, 479, 1, 1}; });
    ASSERT_TRUE(shot) << "the new shape never showed";
    EXPECT_EQ(shot->bounds(bgr(red)), PixelRect{});
    seen = sink.count();
    client.setRootPointer(8, 8, red, 3, 2);
    ASSERT_TRUE(sink.next(seen, [](const Shot& s) {
        return s.bounds(bgr(red)) == PixelRect{636, 477, 4, 3};
    }));

    seen = sink.count();
    capture->setShowsPointer(false);
    shot = sink.next(seen);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->number, seen + 1);
    EXPECT_EQ(shot->bounds(bgr(red)), PixelRect{}) << "a frame after the change still shows the pointer";
    EXPECT_EQ(shot->damage, (std::vector<PixelRect>{{0, 0, 640, 480}}));
    // Moving it now changes nothing that is captured; drawing does, and the
    // frame has no pointer.
    ASSERT_TRUE(movePointer(xvfb.display(), PointerMove::warp, 200, 200));
    seen = sink.count();
    client.fill({400, 400, 10, 10}, green);
    shot = sink.next(seen);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->number, seen + 1) << "a pointer that is not drawn made a frame";
    EXPECT_EQ(shot->bounds(bgr(red)), PixelRect{});

    seen = sink.count();
    capture->setShowsPointer(true);
    shot = sink.next(seen);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->bounds(bgr(red)), (PixelRect{197, 198, 8, 8}));
    EXPECT_EQ(shot->damage, (std::vector<PixelRect>{{0, 0, 640, 480}}));
}

// The capture has two buffers. A frame is never written while any copy of
// it is held: with both held nothing is grabbed, and the changes come once
// one returns.
TEST_F(X11DisplayCaptureTest, WithBothFramesHeldNothingIsGrabbedUntilOneReturns) {
    client.setRootBackground(grey);
    sink.hold(true);
    auto capture = started(display());
    const auto first = sink.next(0);
    ASSERT_TRUE(first);
    client.fill({10, 10, 20, 20}, blue);
    const auto second = sink.next(1);
    ASSERT_TRUE(second);
    std::vector<PixelBuffer> held = sink.takeHeld();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_FALSE(held[0].isSameBuffer(held[1]));
    sink.hold(false);

    const PixelRect late{200, 200, 30, 30};
    client.fill(late, red);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sink.count(), 2u) << "a frame was grabbed with none free";
    EXPECT_TRUE(first->sameAs(held[0])) << "the capture wrote into a frame it had handed on";
    EXPECT_TRUE(second->sameAs(held[1])) << "the capture wrote into a frame it had handed on";

    held.erase(held.begin());
    const auto shot = sink.next(2);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->all(late, bgr(red)));
    EXPECT_TRUE(shot->covers(late));
    EXPECT_TRUE(second->sameAs(held[0])) << "the capture wrote into the frame still held";
}

// A consumer that keeps its newest frame until the next one arrives leaves
// the capture the other buffer: with the screen changing all the time
// frames keep coming, and none changes while it is kept (the sink checks).
TEST_F(X11DisplayCaptureTest, FramesKeepComingAndNoneChangesWhileItsConsumerKeepsIt) {
    client.setRootBackground(grey);
    sink.keepNewest(true);
    auto capture = started(display());
    Ticker ticker(xvfb.display(), {0, 0, 10, 10});
    EXPECT_TRUE(sink.next(0, [](const Shot& shot) { return shot.number >= 30; }));
    sink.keepNewest(false);
}

TEST_F(X11DisplayCaptureTest, StopWaitsForTheThreadAndNoCallbackFollowsIt) {
    client.setRootBackground(grey);
    Ticker ticker(xvfb.display(), {0, 0, 10, 10});
    struct Row {
        std::string name;
        std::function<void(std::unique_ptr<X11DisplayCapture>&)> end;
    };
    const std::vector<Row> rows = {
        {.name = "stopped", .end = [](std::unique_ptr<X11DisplayCapture>& capture) { capture->stop(); }},
        {.name = "destroyed", .end = [](std::unique_ptr<X11DisplayCapture>& capture) { capture.reset(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sink own;
        auto capture = std::make_unique<X11DisplayCapture>(X11DisplayCapture::Options{xvfb.display()});
        // A slow consumer that also turns the pointer on and off from the
        // callback: stop must wait for it, and the change must not wait for
        // the very frame it is called from.
        bool shows = false;
        X11DisplayCapture* raw = capture.get();
        own.onEachFrame([&shows, raw] {
            shows = !shows;
            raw->setShowsPointer(shows);
            std::this_thread::sleep_for(20ms);
        });
        capture->start(display(), false, own.frames(), own.stops());
        ASSERT_TRUE(own.next(2));
        row.end(capture);
        own.close();
        std::this_thread::sleep_for(200ms);
        for (const auto& problem : own.problems()) {
            ADD_FAILURE() << problem;
        }
        EXPECT_EQ(own.stopCount(), 0) << "a stop asked for is not reported";
        if (capture) {
            capture->stop();
            EXPECT_THROW(capture->setShowsPointer(true), DisplayCaptureError);
            EXPECT_THROW(capture->start(display(), false, own.frames(), own.stops()), DisplayCaptureError);
        }
    }
}

TEST_F(X11DisplayCaptureTest, StopEndsTheThreadWhileFramesComeBack) {
    client.setRootBackground(grey);
    // Returned frames wake the capture just as the stop does; the stop must
    // not be lost among them, which shows only now and then.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        sink.hold(true);
        const std::size_t before = sink.count();
        auto capture = started(display());
        ASSERT_TRUE(sink.next(before));
        sink.hold(false);
        std::vector<PixelBuffer> held = sink.takeHeld();
        std::promise<void> stopped;
        std::thread stopper([&] {
            held.clear();
            capture->stop();
            stopped.set_value();
        });
        if (stopped.get_future().wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the stop left the capture's thread waiting";
            // Damage wakes the thread, so the test ends instead of hanging.
            client.fill({0, 0, 10, 10}, blue);
        }
        stopper.join();
    }
}

TEST_F(X11DisplayCaptureTest, AServerThatGoesAwayEndsTheCaptureOnce) {
    auto capture = started(display(), true);
    ASSERT_TRUE(sink.next(0));
    xvfb.stop();
    ASSERT_TRUE(sink.waitForStop());
    const std::size_t frames = sink.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink.stopCount(), 1);
    EXPECT_EQ(sink.count(), frames) << "a frame after the stop";
    EXPECT_EQ(sink.stopReason(), DisplayCaptureEnd::connectionLost);
    EXPECT_NE(sink.stopText().find("X display"), std::string::npos) << sink.stopText();
    EXPECT_THROW(capture->setShowsPointer(false), DisplayCaptureError);
    capture->stop();
    EXPECT_EQ(sink.stopCount(), 1);
}

// Unplugging the watched monitor shrinks the screen under the capture: the
// capture says the display went, which a new capture of the monitors left can
// mend, not that capturing failed for good.
TEST_F(X11DisplayCaptureTest, AMonitorUnpluggedUnderItEndsTheCaptureAsDisplayGone) {
    HALVORINE_NEED_SERVICE("HALVORINE_XRANDR", "xrandr with RandR 1.5 monitors");
    ASSERT_TRUE(
        setMonitors(xvfb.display(), {{.name = "left", .x = 0, .y = 0, .width = 320, .height = 480},
                                     {.name = "right", .x = 320, .y = 0, .width = 320, .height = 480}}));
    // A screen that keeps changing on the watched monitor, as a live one does.
    Ticker ticker(xvfb.display(), {400, 100, 16, 16});
    auto capture = started(display("right"));
    ASSERT_TRUE(sink.next(0));
    ASSERT_TRUE(removeMonitor(xvfb.display(), "right"));
    ASSERT_TRUE(resizeScreen(xvfb.display(), 320, 480));
    ASSERT_TRUE(sink.waitForStop());
    EXPECT_EQ(sink.stopReason(), DisplayCaptureEnd::displayGone);
    EXPECT_EQ(sink.stopCount(), 1);
    capture->stop();
}

TEST(X11DisplayCaptureRefusal, SaysWhyItCannotBegin) {
    struct Row {
        std::string name;
        std::string screen = "640x480x24";
        std::vector<std::string> options = {};
        bool absent = false;
        Rect bounds;
        std::string said;
    };
    const std::vector<Row> rows = {
        {.name = "no server", .screen = "", .absent = true, .bounds = {0, 0, 640, 480}, .said = ":99999"},
        {.name = "no shared memory",
         .options = {"-extension", "MIT-SHM"},
         .bounds = {0, 0, 640, 480},
         .said = "MIT-SHM"},
        {.name = "no damage reports",
         .options = {"-extension", "DAMAGE"},
         .bounds = {0, 0, 640, 480},
         .said = "DAMAGE"},
        {.name = "16-bit colour",
         .screen = "640x480x16",
         .options = {},
         .bounds = {0, 0, 640, 480},
         .said = "24-bit"},
        {.name = "off the screen", .bounds = {600, 0, 100, 100}, .said = "not part"},
        {.name = "no size", .bounds = {0, 0, 0, 480}, .said = "no size"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<Xvfb> server;
        std::string name = ":99999";
        if (!row.absent) {
            server.emplace(row.screen, row.options);
            ASSERT_FALSE(server->display().empty());
            name = server->display();
        }
        X11DisplayCapture capture({.display = name});
        int calls = 0;
        try {
            capture.start(
                {.id = 1, .name = "d", .bounds = row.bounds}, false, [&](CapturedFrame) { ++calls; },
                [&](DisplayCaptureEnd, const std::string&) { ++calls; });
            ADD_FAILURE() << "started";
        } catch (const DisplayCaptureError& error) {
            EXPECT_NE(std::string(error.what()).find(row.said), std::string::npos) << error.what();
        }
        EXPECT_THROW(capture.setShowsPointer(true), DisplayCaptureError);
        capture.stop();
        EXPECT_EQ(calls, 0);
    }
}

} // namespace
} // namespace halvorine
