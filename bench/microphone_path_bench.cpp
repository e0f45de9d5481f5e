// The virtual microphone's path: the delay from the device's sink to the
// source "Halvorine Microphone", and its spread, on PulseAudio and on
// PipeWire, with the machine idle and with a busy loop on every core; how
// soon the delay is back after the host was stopped for 60 ms; and how often
// the host wakes up while nothing uses the device. Run under
// scripts/test-services (each server is one of the bench's own):
//
//   scripts/test-services build/default/bench/bench_microphone_path [PulseAudio|PipeWire]
//
// A pulse is played every 50 ms, each with a level of its own, so that a
// pulse heard late is still told from the next. It is heard on the sink's
// monitor and on the source by two recording streams, each pulse timed by
// its place in its stream: the difference is the path's own delay. Beside
// it, the delay from handing the pulse to a playback stream that keeps 20 ms
// queued to its place on the source, which is what a program meets: the
// player's buffering is in that figure.
#include "bench_support.hpp"
#include "microphone_host.hpp"
#include "private_pulse.hpp"
#include "temporary_folder.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorine::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::MicrophoneHost;
using testing::PrivatePulse;
using testing::SoundServer;

constexpr std::uint32_t rate = 48000;
constexpr std::uint8_t channels = 2;
constexpr std::size_t blockFrames = 120;
// The bench's own streams move 10 ms at a time, as programs that carry a
// voice do. Smaller fragments would time nothing better (a pulse is timed by
// its place in the stream), but PipeWire runs everything linked in the
// smallest fragment asked, and the bench would measure a graph driven
// harder than by any program that uses the device.
constexpr std::size_t streamFrames = 480;
constexpr std::size_t frameBytes = channels * sizeof(float);
constexpr std::size_t pulseEvery = 2400;
constexpr int levels = 64;

float levelOf(std::size_t pulse) {
    return 0.2F + 0.01F * static_cast<float>(pulse % levels);
}

std::unique_ptr<pa_simple, decltype(&pa_simple_free)> connect(const std::string& server,
                                                              pa_stream_direction_t direction,
                                                              const std::string& device,
                                                              const pa_buffer_attr& attributes) {
    // Stereo, as the device is: a server that mixed channels down or up
    // would change the pulses' levels, which tell them apart.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, channels};
    int error = 0;
    pa_simple* simple = pa_simple_new(server.c_str(), "bench_microphone_path", direction, device.c_str(),
                                      "pulses", &spec, nullptr, &attributes, &error);
    if (!simple) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", device.c_str(), pa_strerror(error));
    }
    return {simple, &pa_simple_free};
}

// One pulse heard on the source: when, how long after it was handed to the
// player, and how long after it was heard on the device sink's monitor.
struct Heard {
    Clock::time_point at;
    double delayMs;
    std::optional<double> sinkToSourceMs;
};

struct Measured {
    std::size_t sent = 0;
    std::vector<Heard> heard;
};

// When each pulse arrived on one recording stream, by the pulse's number,
// timed by its place in the stream rather than by when the listener got to
// read it: a listener run late by a busy machine reads late, but the frames
// it reads were there in time. Each read tells when the stream's frame 0
// came at the latest (when it returned less the time its frames take), a
// late read only a later time; a pulse is timed from the earliest that the
// reads around it (a quarter of a second either side) tell, so that frames a
// server left out of the stream now and then mistime no more than the
// pulses near them. Both recording streams ask for the same fragments, so
// what the server takes to deliver one is the same in both and drops out of
// their difference.
class Listener {
  public:
    Listener(pa_simple* recorder, const std::vector<Clock::time_point>& sent, std::mutex& mutex)
        : thread_([this, recorder, &sent, &mutex] { listen(recorder, sent, mutex); }) {}
    ~Listener() { join(); }
    void stop() { done_ = true; }
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Only once joined.
    std::map<std::size_t, Clock::time_point> arrivals() const {
        constexpr std::size_t around = rate / 4;
        std::map<std::size_t, Clock::time_point> at;
        for (const auto& [pulse, frame] : frames_) {
            std::optional<Clock::time_point> origin;
            for (const auto& [count, when] : reads_) {
                if (count + around >= frame && count <= frame + around) {
                    const auto told = when - duration(count);
                    origin = origin ? std::min(*origin, told) : told;
                }
            }
            if (origin) {
                at[pulse] = *origin + duration(frame);
            }
        }
        return at;
    }

  private:
    static Clock::duration duration(std::size_t frames) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(frames) / double(rate)));
    }

    void listen(pa_simple* recorder, const std::vector<Clock::time_point>& sent, std::mutex& mutex) {
        std::vector<float> block(blockFrames * channels);
        bool quiet = true;
        std::size_t frames = 0;
        while (!done_) {
            if (pa_simple_read(recorder, block.data(), block.size() * sizeof(float), nullptr) < 0) {
                return;
            }
            frames += blockFrames;
            reads_.emplace_back(frames, Clock::now());
            for (std::size_t i = 0; i < blockFrames; ++i) {
                const float sample = block[i * channels];
                if (quiet && sample > 0.1F) {
                    const int level = static_cast<int>(std::lround((sample - 0.2F) / 0.01F));
                    std::lock_guard lock(mutex);
                    // The latest pulse sent with this level.
                    for (std::size_t pulse = sent.size(); pulse-- > 0;) {
                        if (static_cast<int>(pulse % levels) == level) {
                            frames_[pulse] = frames - blockFrames + i;
                            break;
                        }
                    }
                }
                quiet = sample <= 0.1F;
            }
        }
    }

    std::atomic<bool> done_{false};
    // Each pulse's frame in the stream; the frames read so far after each
    // read, and when it returned.
    std::map<std::size_t, std::size_t> frames_;
    std::vector<std::pair<std::size_t, Clock::time_point>> reads_;
    std::thread thread_;
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Plays pulses into the sink and listens for them on its monitor and on the
// source, with the same buffering both, for `duration`, the first pulse
// after `leadIn`: the delay of each pulse heard on the source, when it was
// heard.
Measured measure(const std::string& server, Clock::duration duration, Clock::duration leadIn,
                 const std::function<void()>& midway = {}) {
    pa_buffer_attr playAttributes{};
    playAttributes.maxlength = static_cast<std::uint32_t>(-1);
    playAttributes.tlength = 2 * streamFrames * frameBytes;
    playAttributes.prebuf = static_cast<std::uint32_t>(-1);
    playAttributes.minreq = streamFrames * frameBytes;
    playAttributes.fragsize = static_cast<std::uint32_t>(-1);
    pa_buffer_attr recordAttributes{};
    recordAttributes.maxlength = static_cast<std::uint32_t>(-1);
    recordAttributes.fragsize = streamFrames * frameBytes;
    auto player = connect(server, PA_STREAM_PLAYBACK, testing::sinkName, playAttributes);
    auto monitor = connect(server, PA_STREAM_RECORD, testing::sinkName + ".monitor", recordAttributes);
    auto recorder = connect(server, PA_STREAM_RECORD, testing::sourceName, recordAttributes);
    if (!player || !monitor || !recorder) {
        return {};
    }
    std::mutex mutex;
    std::vector<Clock::time_point> sent;
    Listener onMonitor(monitor.get(), sent, mutex);
    Listener onSource(recorder.get(), sent, mutex);

    std::vector<float> block(blockFrames * channels, 0.0F);
    const auto begin = Clock::now() + leadIn;
    const auto end = Clock::now() + duration;
    bool midwayDone = !midway;
    for (std::size_t frame = 0; Clock::now() < end; frame += blockFrames) {
        std::fill(block.begin(), block.end(), 0.0F);
        const bool pulse = frame % pulseEvery == 0 && Clock::now() >= begin;
        if (pulse) {
            std::lock_guard lock(mutex);
            std::fill_n(block.begin(), channels, levelOf(sent.size()));
            sent.push_back(Clock::now());
        }
        if (pa_simple_write(player.get(), block.data(), block.size() * sizeof(float), nullptr) < 0) {
            break;
        }
        if (!midwayDone && Clock::now() > end - duration / 2) {
            midwayDone = true;
            midway();
        }
    }
    onMonitor.stop();
    onSource.stop();
    // A last second of silence wakes the listeners for their end.
    std::fill(block.begin(), block.end(), 0.0F);
    for (int i = 0; i < 400; ++i) {
        pa_simple_write(player.get(), block.data(), block.size() * sizeof(float), nullptr);
    }
    onMonitor.join();
    onSource.join();
    Measured measured{.sent = sent.size(), .heard = {}};
    const auto atSource = onSource.arrivals(), atMonitor = onMonitor.arrivals();
    for (const auto& [pulse, at] : atSource) {
        const auto atSink = atMonitor.find(pulse);
        measured.heard.push_back(
            {.at = at,
             .delayMs = millisecondsBetween(sent[pulse], at),
             .sinkToSourceMs = atSink == atMonitor.end()
                                   ? std::nullopt
                                   : std::optional(millisecondsBetween(atSink->second, at))});
    }
    return measured;
}

// The delay from the sink to the source (the path's own), and from the
// player to the recorder (what programs meet, both streams' buffering in it).
void report(const char* what, const std::vector<Heard>& heard, std::size_t sent) {
    std::vector<double> delays, sinkToSource;
    for (const auto& h : heard) {
        delays.push_back(h.delayMs);
        if (h.sinkToSourceMs) {
            sinkToSource.push_back(*h.sinkToSourceMs);
        }
    }
    std::printf("  %-26s pulses %4zu/%-4zu  sink to source p50 %6.1f p99 %6.1f max %6.1f ms;"
                "  player to recorder p50 %6.1f p99 %6.1f ms\n",
                what, delays.size(), sent, percentile(sinkToSource, 50), percentile(sinkToSource, 99),
                percentile(sinkToSource, 100), percentile(delays, 50), percentile(delays, 99));
}

// A busy loop on every core, each a process of its own, ended with the
// object.
class CpuHogs {
  public:
    CpuHogs() {
        for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) {
                    spin = spin + 1;
                }
            }
            if (pid > 0) {
                pids_.push_back(pid);
            }
        }
    }
    ~CpuHogs() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

  private:
    std::vector<pid_t> pids_;
};

// Context switches of every thread of a process: each is a wake-up or a
// preemption.
long switchesOf(pid_t pid) {
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = ::opendir(tasks.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream status(tasks + "/" + entry->d_name + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.starts_with("voluntary_ctxt_switches:") ||
                    line.starts_with("nonvoluntary_ctxt_switches:")) {
                    total += std::stol(line.substr(line.find(':') + 1));
                }
            }
        }
        ::closedir(dir);
    }
    return total;
}

void run(SoundServer kind) {
    std::printf("%s\n", testing::nameOf(kind));
    PrivatePulse pulse("", kind);
    if (!pulse.ready()) {
        std::printf("  the server did not start\n");
        return;
    }
    TemporaryFolder runtime;
    MicrophoneHost host(pulse, runtime.path() / "halvorine-microphone");
    if (!testing::waitUntil(
            [&] { return pulse.hasSink(testing::sinkName) && pulse.hasSource(testing::sourceName); })) {
        std::printf("  the device was not published\n");
        return;
    }
    constexpr auto span = 10s;
    // The device's first use brings the server to its steady state (on
    // PulseAudio the first player waits most of a second). New streams
    // after it still meet a start: on PipeWire the graph is linked anew,
    // and the first pulses come late until the host has cut what that start
    // left queued. Shown on its own; each measurement after it begins with
    // half a second of silence.
    measure(pulse.server(), 1s, 0s);
    const auto start = measure(pulse.server(), 1s, 0s);
    report("first second of new streams", start.heard, start.sent);
    constexpr auto leadIn = 500ms;
    const auto idle = measure(pulse.server(), span, leadIn);
    report("idle", idle.heard, idle.sent);
    {
        CpuHogs hogs;
        const auto busy = measure(pulse.server(), span, leadIn);
        report("busy loop on every core", busy.heard, busy.sent);
    }

    // The host stopped for 60 ms in the middle of four seconds.
    Clock::time_point resumed;
    const auto stalled = measure(pulse.server(), 4s, leadIn, [&] {
        ::kill(host.pid(), SIGSTOP);
        std::this_thread::sleep_for(60ms);
        ::kill(host.pid(), SIGCONT);
        resumed = Clock::now();
    });
    std::vector<Heard> before, after;
    for (const auto& h : stalled.heard) {
        (h.at < resumed ? before : after).push_back(h);
    }
    report("before a 60 ms stall", before, stalled.sent);
    // From the stall on: when the delay was last above 80 ms.
    std::optional<double> lastSlow;
    for (const auto& h : after) {
        if (h.sinkToSourceMs.value_or(h.delayMs) > 80) {
            lastSlow = std::chrono::duration<double, std::milli>(h.at - resumed).count();
        }
    }
    report("after it", after, 0);
    if (lastSlow) {
        std::printf("  %-28s %.0f ms after the stall\n", "last pulse over 80 ms", *lastSlow);
    } else {
        std::printf("  %-28s none\n", "pulse over 80 ms after it");
    }

    // Nothing uses the device: the host should sleep.
    std::this_thread::sleep_for(2s);
    const long before10s = switchesOf(host.pid());
    std::this_thread::sleep_for(10s);
    const long after10s = switchesOf(host.pid());
    std::printf("  %-28s %.1f per second\n", "host wake-ups while unused",
                double(after10s - before10s) / 10.0);
}

} // namespace
} // namespace halvorine::bench

// With a server's name ("PulseAudio" or "PipeWire"), on that one only.
int main(int argc, char** argv) {
    if (halvorine::testing::env("HALVORINE_STATE_DIR").empty()) {
        std::fprintf(stderr, "run under scripts/test-services\n");
        return 2;
    }
    for (const auto kind :
         {halvorine::testing::SoundServer::pulseaudio, halvorine::testing::SoundServer::pipewire}) {
        if (argc > 1 && std::string_view(argv[1]) != halvorine::testing::nameOf(kind)) {
            continue;
        }
        if (halvorine::testing::canStart(kind)) {
            halvorine::bench::run(kind);
        } else {
            std::printf("%s: not installed\n", halvorine::testing::nameOf(kind));
        }
    }
    return 0;
}
