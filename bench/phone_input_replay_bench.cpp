// How long a phone's pointer moves take from halvorine-phone to an X client,
// every piece a process of its own: the phone replays a recorded stroke of a
// thousand one-pixel moves to halvorine-host, which posts them through XTEST
// into an Xvfb of the bench's own, where a window over the whole screen
// records each motion event and where the pointer was.
//
// Every move must have its effect, in order: the host may merge moves that
// wait for the X server into one motion to the last of them, but each motion
// must go further to the right than the one before, and the last must reach
// the stroke's end; a lost or reordered move fails the run. The phone does
// not say when it sent a record, but it sends record i at i times the
// interval after its first welcome: the latency of move i is the arrival of
// the first motion that reaches its pixel, less that time, counted from when
// the phone's welcome line reached the bench. That start is read a pipe's
// and a thread's wake-up after the phone took it (the bench reads the
// phone's output on a thread of its own), and a timer of the phone's that fires
// late counts as latency. p50_us and p99_us are the median and the 99th
// percentile, in microseconds; motions is how many motion events a run
// took; the argument is the interval in milliseconds (0: all at once, as
// fast as the phone's connection takes them).
//
// Needs the private test services (the Secret Service and Xvfb): run it as
// `scripts/test-services build/default/bench/bench_phone_input_replay`.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/input/remote_input.hpp"
#include "host_and_phones.hpp"
#include "x_event_watch.hpp"
#include "xvfb_server.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int strokeLength = 1000;
// Where the stroke starts: room for a thousand pixels to the right on the
// 1280 pixels of the screen.
constexpr int startX = 100;
constexpr int startY = 400;

void BM_PhoneMoveToMotionEvent(benchmark::State& state) {
    if (!bench::servicesRunning(state)) {
        return;
    }
    const auto interval = std::chrono::milliseconds(state.range(0));
    bench::Scratch folder;
    bench::XvfbServer display(1280, 800);
    // One phone paired before: the control device, so its input counts.
    const bench::PairedPhones phones(folder, {"Replaying Phone"});
    {
        std::ofstream script(folder.file("stroke.jsonl"));
        const std::string move =
            json::dumpText(RemoteInput{RemoteInput::Action::move, 1, 0, "", {}}.toJson());
        for (int i = 0; i < strokeLength; ++i) {
            script << move << '\n';
        }
    }

    const auto host = bench::hostOrSkip(state, display.display());
    if (!host) {
        return;
    }
    bench::XEventWatch watch(display.display(), false);
    if (!watch.ready()) {
        state.SkipWithError("no connection to the bench's X server");
        return;
    }

    std::vector<double> microseconds;
    double motionEvents = 0;
    int runs = 0;
    for (auto _ : state) {
        if (!watch.warp(startX, startY)) {
            state.SkipWithError("the pointer did not move to the stroke's start");
            break;
        }
        bench::Phone phone(
            phones, 0, *host->port(),
            {"--input", folder.file("stroke.jsonl"), "--input-interval", std::to_string(interval.count())});
        const bool welcomed = phone.welcomed();
        const Clock::time_point start = Clock::now();
        if (!welcomed) {
            state.SkipWithError("the phone was not welcomed");
            break;
        }
        // Waits until the stroke's end is reached, or nothing more comes.
        std::vector<bench::XEventWatch::Event> motions;
        for (std::size_t seen = 0;; seen = motions.size()) {
            motions = watch.await(seen + 1, std::chrono::seconds(2));
            if (motions.size() == seen || (!motions.empty() && motions.back().x >= startX + strokeLength)) {
                break;
            }
        }
        phone.stop(SIGINT);
        // Moves that waited on the host may arrive merged, as one motion to
        // the last of them; each motion must still go further along the
        // stroke than the one before, and the last reach its end.
        bool inOrder = !motions.empty() && motions.back().x == startX + strokeLength;
        for (std::size_t i = 0; inOrder && i < motions.size(); ++i) {
            inOrder = motions[i].y == startY && motions[i].x > (i == 0 ? startX : motions[i - 1].x);
        }
        if (!inOrder) {
            const int reached = motions.empty() ? startX : motions.back().x;
            state.SkipWithError(
                ("the moves did not arrive in order to the stroke's end: " + std::to_string(motions.size()) +
                 " motion events, the last " + std::to_string(reached - startX) + " pixels along")
                    .c_str());
            break;
        }
        // Move i has had its effect once a motion reaches its pixel.
        std::size_t motion = 0;
        for (int i = 0; i < strokeLength; ++i) {
            while (motions[motion].x < startX + i + 1) {
                ++motion;
            }
            const Clock::time_point due = start + interval * static_cast<std::int64_t>(i);
            microseconds.push_back(
                std::chrono::duration<double, std::micro>(motions[motion].at - due).count());
        }
        motionEvents += static_cast<double>(motions.size());
        ++runs;
    }
    host->stop(SIGTERM);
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
    state.counters["motions"] = motionEvents / runs;
}
// A stroke at a touch screen's pace, at a millisecond a move, and all at
// once, as a phone catching up after the network stalled sends it: every
// move still has to count.
BENCHMARK(BM_PhoneMoveToMotionEvent)
    ->Arg(4)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
