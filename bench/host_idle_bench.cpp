// What a connected phone costs the host while nothing on the screen moves:
// halvorine-host on an Xvfb of the bench's own with halvorine-phone in a
// session, each a process of its own. Once the first pictures are through,
// the host's CPU time over a stretch of a still screen is its share of one
// core (host_pct); the X server's share beside it (xserver_pct), since every
// request the host makes costs the server too. The argument says what is
// done with sound: 0, the phone does not ask for it (nothing is recorded);
// 1, it does (the system audio is recorded and sent, silence included); 2,
// the phone does not ask and the host has no sound server at all.
// Beside it, how often the host wakes up a second (wakeups_per_s), and each
// of its threads that wakes more than once a second (wake_<thread name>;
// threads of one name summed).
//
// Needs the private test services (the Secret Service, PulseAudio and
// Xvfb): run it as `scripts/test-services build/default/bench/bench_host_idle`.
#include "bench_support.hpp"
#include "host_and_phones.hpp"
#include "xvfb_server.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough for a one-second tick to count many times over.
constexpr auto stillStretch = std::chrono::seconds(30);
// The first pictures, the encoders' start and the phone's first answers
// are not what a still screen costs.
constexpr auto settling = std::chrono::seconds(3);

void BM_StillScreenWithAPhone(benchmark::State& state) {
    if (!bench::servicesRunning(state)) {
        return;
    }
    const bool audio = state.range(0) == 1;
    // A sound server nobody answers at, for the start of the host only.
    struct SoundServer {
        explicit SoundServer(bool present) {
            if (const char* was = std::getenv("PULSE_SERVER")) {
                saved = was;
            }
            if (!present) {
                ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
            }
        }
        ~SoundServer() {
            if (saved) {
                ::setenv("PULSE_SERVER", saved->c_str(), 1);
            } else {
                ::unsetenv("PULSE_SERVER");
            }
        }
        std::optional<std::string> saved;
    };
    bench::Scratch folder;
    bench::XvfbServer display(1920, 1080);
    const bench::PairedPhones phones(folder, {"Idle Phone"});
    std::optional<SoundServer> sound(std::in_place, state.range(0) != 2);
    const auto host = bench::hostOrSkip(state, display.display());
    sound.reset();
    if (!host) {
        return;
    }

    for (auto _ : state) {
        bench::Phone phone(phones, 0, *host->port(), {"--audio", audio ? "on" : "off"});
        if (!phone.welcomed() || !host->lineStartingWith("captures: 1", std::chrono::seconds(20))) {
            state.SkipWithError("the phone was not welcomed, or no capture began");
            break;
        }
        std::this_thread::sleep_for(settling);
        const double hostBefore = bench::processCpuMilliseconds(host->pid());
        const double serverBefore = display.cpuMilliseconds();
        const auto sleepsBefore = bench::sleepsByThreadName(host->pid());
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(stillStretch);
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["host_pct"] = 100 * (bench::processCpuMilliseconds(host->pid()) - hostBefore) / wall;
        state.counters["xserver_pct"] = 100 * (display.cpuMilliseconds() - serverBefore) / wall;
        double wakeups = 0;
        for (const auto& [name, sleeps] : bench::sleepsByThreadName(host->pid())) {
            const auto before = sleepsBefore.find(name);
            const double perSecond =
                1000 * static_cast<double>(sleeps - (before == sleepsBefore.end() ? 0 : before->second)) /
                wall;
            wakeups += perSecond;
            if (perSecond > 1) {
                state.counters["wake_" + name] = perSecond;
            }
        }
        state.counters["wakeups_per_s"] = wakeups;
        phone.stop(SIGINT);
    }
    host->stop(SIGTERM);
}
// A phone that does not ask for sound, one that does (the system audio is
// then sent, silence included), and a host with no sound to record.
BENCHMARK(BM_StillScreenWithAPhone)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
