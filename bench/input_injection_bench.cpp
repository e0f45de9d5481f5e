// How long the phone's input takes from the input controller to an X client:
// each iteration hands one action to the controller, which hands it to the
// XTEST poster (posted at once when nothing waits, else queued for the
// poster's thread), and waits until a window of our own over the whole
// screen receives the event. p50_us, p90_us and p99_us are the median, the
// 90th and the 99th percentile of those times, in microseconds; a thousand
// moves make one run, as a phone replaying a stroke would send them. The
// argument 1 runs the same with one busy thread per core beside it, as on a
// machine that has other work.
//
// BM_FakeInputToMotionEvent is the anchor: the same moves posted by the
// bench itself, straight through XTEST on a connection of its own, with no
// controller and no poster. What remains is the X server's and the
// client's share of the way (each must be woken and run), which no poster
// can shorten; a busy loop per core stretches mostly that.
//
// BM_BurstOfMoves hands a thousand one-pixel moves to the controller at
// once, as the engine does with a phone's records that arrived together:
// posted_ms is how long the engine thread spends on them, reached_ms how
// long until the pointer is at the last one's pixel, motions how many
// motion events carried them there.
//
// Needs an X server: run it as `scripts/test-services bench/bench_input_injection`
// from the build folder, or on a desktop with DISPLAY set.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/input/input_controller.hpp"
#include "halvorine/platform/xtest_input_poster.hpp"
#include "x_event_watch.hpp"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds,
                       const std::string& prefix = "") {
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    auto at = [&](double q) {
        return microseconds[std::min(microseconds.size() - 1,
                                     static_cast<std::size_t>(q * microseconds.size()))];
    };
    state.counters[prefix + "p50_us"] = at(0.50);
    state.counters[prefix + "p90_us"] = at(0.90);
    state.counters[prefix + "p99_us"] = at(0.99);
}

// One thread per core spinning for as long as it lives: a loaded machine.
class BusyThreads {
  public:
    explicit BusyThreads(bool on) {
        for (unsigned i = 0; on && i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyThreads() {
        stop_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

  private:
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> threads_;
};

// The X server of DISPLAY, a window of ours watching it, and the poster and
// the controller on it.
struct Desk {
    Desk() : watch("", true) {
        // An X server started without -noreset resets when its last client
        // leaves, and refuses connections meanwhile: one connection held for
        // the whole process keeps it up between the benchmarks.
        static xcb_connection_t* const keepsTheServerUp = xcb_connect(nullptr, nullptr);
        benchmark::DoNotOptimize(keepsTheServerUp);
        if (!watch.ready()) {
            return;
        }
        input.setCapturedDisplay(
            0, {0, 0, static_cast<double>(watch.width()), static_cast<double>(watch.height())});
    }
    ~Desk() { input.releaseAll(); }

    bench::XEventWatch watch;
    ManualContext context;
    std::shared_ptr<XTestInputPoster> desktop = std::make_shared<XTestInputPoster>();
    InputController input{desktop, context.makeExecutor()};
};

// Microseconds from `send()` to the event it causes, or none when no event
// arrives.
template <class Send> std::optional<double> timeOne(Desk& desk, Send send) {
    const std::size_t seen = desk.watch.count();
    const Clock::time_point sent = Clock::now();
    send();
    const auto arrived = desk.watch.next(seen, std::chrono::seconds(1));
    if (!arrived) {
        return std::nullopt;
    }
    return std::chrono::duration<double, std::micro>(*arrived - sent).count();
}

// Runs `action(i)` once per iteration and times it to the event it causes.
template <class Action> void timeToArrival(benchmark::State& state, Action action) {
    Desk desk;
    if (!desk.watch.ready()) {
        state.SkipWithError("no X display: run under scripts/test-services");
        return;
    }
    const BusyThreads load(state.range(0) != 0);
    std::vector<double> microseconds;
    std::uint64_t i = 0;
    for (auto _ : state) {
        const auto took = timeOne(desk, [&] { action(desk.input, i++); });
        if (!took) {
            state.SkipWithError("an event never arrived");
            break;
        }
        microseconds.push_back(*took);
    }
    reportPercentiles(state, microseconds);
}

// The anchor's own connection to the server, moving the pointer straight
// through XTEST.
class FakeInput {
  public:
    FakeInput() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_query_extension_reply_t* extension =
            xcb_connection_has_error(c_) ? nullptr : xcb_get_extension_data(c_, &xcb_test_id);
        if (extension && extension->present) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        }
    }
    ~FakeInput() { xcb_disconnect(c_); }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool ready() const { return root_ != XCB_WINDOW_NONE; }
    // Back and forth between two pixels.
    void move() {
        x_ = x_ == 100 ? 101 : 100;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x_, 100, 0);
        xcb_flush(c_);
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::int16_t x_ = 100;
};

// Back and forth by a pixel, so that every move is a real one.
void BM_MoveToMotionEvent(benchmark::State& state) {
    timeToArrival(state, [](InputController& input, std::uint64_t i) {
        input.handle(RemoteInput{RemoteInput::Action::move, i % 2 == 0 ? 1.0 : -1.0, 0, "", {}});
    });
}
BENCHMARK(BM_MoveToMotionEvent)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_FakeInputToMotionEvent(benchmark::State& state) {
    Desk desk;
    FakeInput fake;
    if (!desk.watch.ready() || !fake.ready()) {
        state.SkipWithError("no X display with XTEST: run under scripts/test-services");
        return;
    }
    const BusyThreads load(state.range(0) != 0);
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto took = timeOne(desk, [&] { fake.move(); });
        if (!took) {
            state.SkipWithError("an event never arrived");
            break;
        }
        microseconds.push_back(*took);
    }
    reportPercentiles(state, microseconds);
}
BENCHMARK(BM_FakeInputToMotionEvent)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Both in turn, move by move: a slow spell of the machine falls on both
// alike, where separate runs minutes apart see different machines. The
// anchor's figures are those prefixed anchor_.
void BM_MoveBesideFakeInput(benchmark::State& state) {
    Desk desk;
    FakeInput fake;
    if (!desk.watch.ready() || !fake.ready()) {
        state.SkipWithError("no X display with XTEST: run under scripts/test-services");
        return;
    }
    const BusyThreads load(state.range(0) != 0);
    std::vector<double> ours;
    std::vector<double> anchor;
    std::uint64_t i = 0;
    for (auto _ : state) {
        const bool mine = i % 2 == 0;
        const auto took =
            mine ? timeOne(desk,
                           [&] {
                               desk.input.handle(RemoteInput{
                                   RemoteInput::Action::move, i % 4 == 0 ? 1.0 : -1.0, 0, "", {}});
                           })
                 : timeOne(desk, [&] { fake.move(); });
        ++i;
        if (!took) {
            state.SkipWithError("an event never arrived");
            break;
        }
        (mine ? ours : anchor).push_back(*took);
    }
    reportPercentiles(state, ours);
    reportPercentiles(state, anchor, "anchor_");
}
BENCHMARK(BM_MoveBesideFakeInput)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(4000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_BurstOfMoves(benchmark::State& state) {
    Desk desk;
    if (!desk.watch.ready()) {
        state.SkipWithError("no X display: run under scripts/test-services");
        return;
    }
    const BusyThreads load(state.range(0) != 0);
    constexpr int moves = 1000;
    std::vector<double> posted;
    std::vector<double> reached;
    double motions = 0;
    for (auto _ : state) {
        // From the left edge, where a thousand pixels to the right fit.
        desk.input.handle(RemoteInput{RemoteInput::Action::move, -10000, 0, "", {}});
        desk.desktop->waitUntilPosted();
        for (auto events = desk.watch.await(0, {}); events.empty() || events.back().x != 0;) {
            const std::size_t before = events.size();
            events = desk.watch.await(before + 1, std::chrono::seconds(1));
            if (events.size() == before) {
                break;
            }
        }
        const std::size_t seen = desk.watch.count();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < moves; ++i) {
            desk.input.handle(RemoteInput{RemoteInput::Action::move, 1, 0, "", {}});
        }
        const Clock::time_point handed = Clock::now();
        auto events = desk.watch.await(seen + 1, std::chrono::seconds(2));
        while (events.size() > seen && events.back().x < moves) {
            const std::size_t before = events.size();
            events = desk.watch.await(before + 1, std::chrono::seconds(2));
            if (events.size() == before) {
                break;
            }
        }
        if (events.size() <= seen || events.back().x != moves) {
            state.SkipWithError("the burst did not reach its end");
            break;
        }
        posted.push_back(std::chrono::duration<double, std::milli>(handed - start).count());
        reached.push_back(std::chrono::duration<double, std::milli>(events.back().at - start).count());
        motions += static_cast<double>(events.size() - seen);
    }
    if (posted.empty()) {
        return;
    }
    std::sort(posted.begin(), posted.end());
    std::sort(reached.begin(), reached.end());
    state.counters["posted_ms"] = posted[posted.size() / 2];
    state.counters["posted_max_ms"] = posted.back();
    state.counters["reached_ms"] = reached[reached.size() / 2];
    state.counters["motions"] = motions / static_cast<double>(posted.size());
}
BENCHMARK(BM_BurstOfMoves)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Characters from a set larger than the spare keys, so some of them rebind a
// key code first.
void BM_TypeCharacterToKeyPress(benchmark::State& state) {
    const std::vector<std::string> characters = {
        "a", "\xC3\xA9", "\xED\x95\x9C", "\xF0\x9F\x91\x8D", "z", "1", "b", "c", "d", "e", "f", "g", "h", "i",
        "j", "k"};
    timeToArrival(state, [&characters](InputController& input, std::uint64_t i) {
        input.handle(RemoteInput{RemoteInput::Action::text, 0, 0, characters[i % characters.size()], {}});
    });
}
BENCHMARK(BM_TypeCharacterToKeyPress)->Arg(0)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
