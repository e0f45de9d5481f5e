// What one grab of the X11 display capture costs at sharp size (3024 × 1964)
// on an Xvfb of its own: a client draws, the capture delivers the frame. The
// CPU column is this process (the capture's thread, plus a fill request per
// frame); the counter server_ms is the X server's CPU per frame, read from
// /proc, which is where XShmGetImage copies the pixels. Frames come at most
// 30 times a second, so the wall time per frame says nothing of the cost.
//
// Cases: a small change; the whole screen changing; a small change with the
// pointer drawn in and one of our windows blacked out.
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/platform/x11_display_capture.hpp"
#include "xvfb_server.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
#include <xcb/xcb.h>

using namespace halvorine;

namespace {

// Measured under the programs' malloc policy (a threshold above 32 MiB,
// as this file asked for before, is refused by glibc and changed nothing).
const bool mallocAsInThePrograms = MallocPolicy::useProgramsPolicy();

constexpr int width = 3024;
constexpr int height = 1964;

// Draws on the server and makes the window that must not show.
class Client {
  public:
    explicit Client(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        gc_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
        xcb_create_gc(connection_, gc_, screen_->root, XCB_GC_SUBWINDOW_MODE, values);
    }
    ~Client() { xcb_disconnect(connection_); }

    void fill(int x, int y, int w, int h, std::uint32_t rgb) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
        xcb_poly_fill_rectangle(connection_, screen_->root, gc_, 1, &r);
        xcb_flush(connection_);
    }
    void showExcludedWindow() {
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t values[] = {0xff00ff, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 600, 400, 800, 600, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::string name(x11CaptureExclusionProperty);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const std::uint32_t one = 1;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                            &one);
        std::free(atom);
        xcb_map_window(connection_, window);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

  private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
};

// Keeps the newest frame, as the capture controller does.
class Consumer {
  public:
    DisplayCapture::OnFrame onFrame() {
        return [this](CapturedFrame frame) {
            const std::lock_guard lock(mutex_);
            latest_ = std::move(frame.pixels);
            ++count_;
            arrived_.notify_all();
        };
    }
    bool waitPast(std::size_t seen) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ > seen; });
    }
    std::size_t count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    PixelBuffer latest_;
    std::size_t count_ = 0;
};

void BM_X11Grab(benchmark::State& state) {
    const bool wholeScreen = state.range(0) == 1;
    const bool pointerAndWindow = state.range(0) == 2;
    bench::XvfbServer server(width, height);
    if (server.display().empty()) {
        state.SkipWithError("cannot start Xvfb (package xvfb)");
        return;
    }
    Client client(server.display());
    if (pointerAndWindow) {
        client.showExcludedWindow();
    }
    Consumer consumer;
    X11DisplayCapture capture({.display = server.display()});
    capture.start({.id = 1, .name = "bench", .bounds = {0, 0, width, height}}, pointerAndWindow,
                  consumer.onFrame(), [](DisplayCaptureEnd, const std::string&) {});
    if (!consumer.waitPast(0)) {
        state.SkipWithError("no first frame");
        return;
    }
    const double serverBefore = server.cpuMilliseconds();
    std::uint32_t colour = 0;
    for (auto _ : state) {
        const std::size_t seen = consumer.count();
        colour = (colour + 0x010203) & 0xffffff;
        if (wholeScreen) {
            client.fill(0, 0, width, height, colour);
        } else {
            client.fill(100, 100, 64, 64, colour);
        }
        if (!consumer.waitPast(seen)) {
            state.SkipWithError("a change made no frame");
            break;
        }
    }
    state.counters["server_ms"] =
        benchmark::Counter(server.cpuMilliseconds() - serverBefore, benchmark::Counter::kAvgIterations);
    capture.stop();
}
BENCHMARK(BM_X11Grab)->Arg(0)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
