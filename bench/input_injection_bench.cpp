// How long the phone's input takes from the input controller to an X client:
// each iteration hands one action to the controller, which posts it through
// XTEST, and waits until a window of our own over the whole screen receives
// the event. p50_us and p99_us are the median and the 99th percentile of
// those times, in microseconds; a thousand moves make one run, as a phone
// replaying a stroke would send them.
//
// Needs an X server: run it as `scripts/test-services bench/bench_input_injection`
// from the build folder, or on a desktop with DISPLAY set.
#include "halvorine/core/testing/manual_context.hpp"
#include "halvorine/engine/input/input_controller.hpp"
#include "halvorine/platform/xtest_input_poster.hpp"
#include "x_event_watch.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
    if (microseconds.empty()) {
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    auto at = [&](double q) {
        return microseconds[std::min(microseconds.size() - 1,
                                     static_cast<std::size_t>(q * microseconds.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Runs `action(i)` once per iteration and times it to the event it causes.
template <class Action> void timeToArrival(benchmark::State& state, Action action) {
    // An X server started without -noreset resets when its last client
    // leaves, and refuses connections meanwhile: one connection held for the
    // whole process keeps it up between the benchmarks.
    static xcb_connection_t* const keepsTheServerUp = xcb_connect(nullptr, nullptr);
    benchmark::DoNotOptimize(keepsTheServerUp);
    bench::XEventWatch watch("", true);
    if (!watch.ready()) {
        state.SkipWithError("no X display: run under scripts/test-services");
        return;
    }
    ManualContext context;
    auto desktop = std::make_shared<XTestInputPoster>();
    InputController input(desktop, context.makeExecutor());
    input.setCapturedDisplay(0,
                             {0, 0, static_cast<double>(watch.width()), static_cast<double>(watch.height())});
    std::vector<double> microseconds;
    std::uint64_t i = 0;
    for (auto _ : state) {
        const std::size_t seen = watch.count();
        const Clock::time_point sent = Clock::now();
        action(input, i++);
        const auto arrived = watch.next(seen, std::chrono::seconds(1));
        if (!arrived) {
            state.SkipWithError("an event never arrived");
            break;
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(*arrived - sent).count());
    }
    input.releaseAll();
    reportPercentiles(state, microseconds);
}

// Back and forth by a pixel, so that every move is a real one.
void BM_MoveToMotionEvent(benchmark::State& state) {
    timeToArrival(state, [](InputController& input, std::uint64_t i) {
        input.handle(RemoteInput{RemoteInput::Action::move, i % 2 == 0 ? 1.0 : -1.0, 0, "", {}});
    });
}
BENCHMARK(BM_MoveToMotionEvent)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
BENCHMARK(BM_TypeCharacterToKeyPress)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
