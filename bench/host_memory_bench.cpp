// What halvorine-host holds in memory while phones watch and after they have
// gone: the host on an Xvfb of the bench's own with a corner of the screen
// repainted 60 times a second, and two halvorine-phone sessions at a time
// (the control phone at the host's quality, the other asking for balanced,
// so both encoders run), opened and ended `sessions` times in a row, each a
// process of its own.
//
// Counters, in MiB of the host's resident size: before_mib once it listens,
// before the first phone; streaming_mib with both phones watching, at the
// end of the last session; peak_mib the largest of the whole run; after_mib
// ten seconds after the last phone left, and shared_mib the part of it in
// shared memory (the capture's segments); kept_mib the difference of after
// and before, and kept_anon_mib that of the anonymous memory alone (the
// heap; the rest is the code of libraries the first stream loaded). fps is
// what the control phone decoded a second in the last session. The
// arguments are the sessions and the screen's height (16:9).
//
// streaming_shared_mib is the part of streaming_mib in shared memory: the
// capture's frames, as far as the host has read them (a frame's unchanged
// rows are never read, so never counted), and streaming_huge_mib the part
// in transparent huge pages.
// Where the kernel gives them to every mapping (transparent_hugepage set to
// "always"), a 2 MiB page stays whole while any of it is in use, and the
// kernel's collapsing of sparse ranges fills more of them over time: a heap
// that was handed back after a session and grown again reads 10-20 MiB
// larger than the first time, though no more of it is in use.
//
// Needs the private test services (the Secret Service and the network
// namespace): `scripts/test-services build/default/bench/bench_host_memory`.
// BENCH_HOST and BENCH_PHONE name other programs to measure.
#include "halvorine/core/base/json.hpp"
#include "host_and_phones.hpp"
#include "screen_animation.hpp"
#include "xvfb_server.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace halvorine;
using namespace std::chrono_literals;

namespace {

constexpr int sessionSeconds = 8;

// The anonymous memory of a process in transparent huge pages, in MiB; -1
// when it cannot be read.
double hugePagesMiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("AnonHugePages:", 0) == 0) {
            return std::atof(line.c_str() + 14) / 1024.0;
        }
    }
    return -1;
}

void BM_HostMemory(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    if (!bench::servicesRunning(state)) {
        return;
    }
    bench::Scratch folder;
    bench::XvfbServer display(height * 16 / 9, height);
    const bench::PairedPhones phones(folder, {"Control Phone", "Viewing Phone"});
    const auto started = bench::hostOrSkip(state, display.display());
    if (!started) {
        return;
    }
    bench::Host& host = *started;
    const std::uint16_t port = *host.port();
    bench::ScreenAnimation animation(display.display());

    for (auto _ : state) {
        std::this_thread::sleep_for(2s);
        const double beforeMiB = host.residentMiB();
        const double beforeAnonMiB = host.statusMiB("RssAnon");
        host.resetPeak();
        double streamingMiB = -1;
        double streamingHugeMiB = -1;
        double streamingSharedMiB = -1;
        std::optional<std::string> summary;
        for (int session = 0; session < sessions; ++session) {
            const std::string seconds = std::to_string(sessionSeconds);
            bench::Phone control(phones, 0, port, {"--seconds", seconds, "--audio", "off"});
            bench::Phone viewing(phones, 1, port,
                                 {"--seconds", seconds, "--audio", "off", "--quality", "balanced"});
            if (!control.welcomed() || !viewing.welcomed()) {
                state.SkipWithError("a phone was not welcomed");
                return;
            }
            std::this_thread::sleep_for(std::chrono::seconds(sessionSeconds) - 500ms);
            streamingMiB = host.residentMiB();
            streamingHugeMiB = hugePagesMiB(host.pid());
            streamingSharedMiB = host.statusMiB("RssShmem");
            summary = control.lineStartingWith("{\"summary\"", 30s);
            viewing.lineStartingWith("{\"summary\"", 30s);
        }
        const double peakMiB = host.peakMiB();
        std::this_thread::sleep_for(10s);
        const double afterMiB = host.residentMiB();
        const double sharedMiB = host.statusMiB("RssShmem");
        const double afterAnonMiB = host.statusMiB("RssAnon");

        state.counters["before_mib"] = beforeMiB;
        state.counters["streaming_mib"] = streamingMiB;
        state.counters["streaming_huge_mib"] = streamingHugeMiB;
        state.counters["streaming_shared_mib"] = streamingSharedMiB;
        state.counters["peak_mib"] = peakMiB;
        state.counters["after_mib"] = afterMiB;
        state.counters["shared_mib"] = sharedMiB;
        state.counters["kept_anon_mib"] = afterAnonMiB - beforeAnonMiB;
        state.counters["kept_mib"] = afterMiB - beforeMiB;
        state.counters["fps"] =
            summary
                ? json::parse(std::string_view(*summary))["summary"]["frames"].get<double>() / sessionSeconds
                : 0;
    }
    host.stop(SIGTERM);
}
// One session, several in a row (what stays behind adds up, or not), and one
// at 3840x2160, where each of the capture's frames is 33 MB.
BENCHMARK(BM_HostMemory)
    ->Args({1, 1080})
    ->Args({6, 1080})
    ->Args({1, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
