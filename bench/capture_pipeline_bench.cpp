// What the host's whole capture path costs per captured frame on a
// 3024x1964 X screen: the X11 capture, the capture controller with its
// conversion and scaling, and the real H.264 encoders, for balanced alone and
// for both qualities, beside ffmpeg's x11grab + libx264 chain with the same
// settings (size, preset per quality, zerolatency, bit rate and VBV buffer,
// slice threads, keyframe interval) on the same content and the same two
// cores. The content is drawn by a process of its own on the other cores:
// (a) a detailed desktop with a window moving over it, (b) the whole screen
// scrolling.
//
// Counted: the CPU of the process that captures and encodes (user and
// system, all its threads), and the X server's CPU above what it spends
// drawing the content alone (measured first, without a capture), since the
// server is where the pixels are copied out.
//
//   bench_capture_pipeline [--seconds N] [--cores A,B]
//   bench_capture_pipeline --soak [SECONDS]   (default 180: peak RSS every ~10 s)
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/capture/h264_video_encoder.hpp"
#include "halvorine/platform/x11_display_capture.hpp"
#include "halvorine/platform/xfixes_cursor_source.hpp"
#include "x11_drawing_client.hpp"
#include "xvfb_server.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int width = 3024;
constexpr int height = 1964;
constexpr double framesPerSecond = 30;

enum class Content { desktop, scroll };

const char* nameOf(Content content) {
    return content == Content::desktop ? "desktop" : "scroll";
}

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// Pages of small dark glyph-like marks in rows on white, beside soft
// gradients: what a desktop of text and pictures puts before an encoder.
PixelBuffer page(int w, int h, std::uint32_t seed) {
    PixelBuffer picture = PixelBuffer::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = picture.row(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = row + 4 * x;
            const bool text = (x / 600) % 2 == 0;
            if (text) {
                const bool line = (y / 3) % 6 < 4 && x % 600 > 30 && x % 600 < 570;
                const bool ink =
                    line &&
                    (hash(static_cast<std::uint32_t>(x / 3) + seed, static_cast<std::uint32_t>(y / 3)) & 3) ==
                        0;
                std::memset(p, ink ? 35 : 242, 3);
            } else {
                p[0] = static_cast<std::uint8_t>(110 + 40 * std::sin(x / 37.0) * std::cos(y / 23.0));
                p[1] = static_cast<std::uint8_t>(70 + 110 * y / h);
                p[2] = static_cast<std::uint8_t>(60 + 100 * x / w);
            }
            p[3] = 255;
        }
    }
    return picture;
}

// The content process: draws, says "ready", then animates 30 times a
// second until it is ended.
int drive(const std::string& display, Content content) {
    DrawingClient client(display);
    if (!client.connected()) {
        return 1;
    }
    const PixelBuffer desktop = page(width, height, 0);
    client.setBackgroundPicture(client.root(), desktop);
    constexpr int windowWidth = 1200, windowHeight = 800;
    DrawingClient::Window window = 0;
    PixelBuffer scrolled;
    if (content == Content::desktop) {
        window = client.createWindow(client.root(), {200, 200, windowWidth, windowHeight}, 0);
        client.setBackgroundPicture(window, page(windowWidth, windowHeight, 77));
        client.map(window);
    } else {
        scrolled = page(width, 2 * height, 13);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = Clock::now();
    for (int tick = 1;; ++tick) {
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(static_cast<long>(tick * 1e6 / framesPerSecond)));
        if (content == Content::desktop) {
            const double t = tick / framesPerSecond;
            const int x =
                100 + static_cast<int>((width - windowWidth - 200) * (0.5 - 0.5 * std::cos(t * 0.7)));
            const int y =
                100 + static_cast<int>((height - windowHeight - 200) * (0.5 - 0.5 * std::cos(t * 0.5)));
            client.move(window, x, y);
        } else {
            constexpr int rows = 8;
            client.scrollUp(rows, scrolled, (tick * rows) % scrolled.height());
        }
    }
}

std::string cpuList(const std::vector<int>& cpus) {
    std::string text;
    for (int cpu : cpus) {
        text += (text.empty() ? "" : ",") + std::to_string(cpu);
    }
    return text;
}

void pin(pid_t pid, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    ::sched_setaffinity(pid, sizeof set, &set);
}

// A child process, its standard output readable; ended with SIGTERM.
struct Child {
    pid_t pid = -1;
    FILE* output = nullptr;

    Child(std::vector<std::string> args, const std::vector<int>& cpus) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        pid = bench::spawnProgram(std::move(args), &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        output = ::fdopen(fds[0], "r");
        if (pid > 0) {
            pin(pid, cpus);
        }
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::string line() {
        char buffer[256];
        return output && std::fgets(buffer, sizeof buffer, output) ? buffer : "";
    }
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid = -1;
        }
        if (output) {
            std::fclose(output);
            output = nullptr;
        }
    }
};

double selfCpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Resident and peak resident memory of this process, in KiB.
std::pair<long, long> residentKiB() {
    std::ifstream status("/proc/self/status");
    long now = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            now = std::stol(line.substr(6));
        } else if (line.rfind("VmHWM:", 0) == 0) {
            peak = std::stol(line.substr(6));
        }
    }
    return {now, peak};
}

struct Figures {
    double seconds = 0;
    long frames = 0;
    double processMs = 0;
    double serverMs = 0;

    double fps() const { return seconds > 0 ? frames / seconds : 0; }
    double processPerFrame() const { return frames > 0 ? processMs / frames : 0; }
    double serverPerFrame() const { return frames > 0 ? serverMs / frames : 0; }
    double totalPerFrame() const { return processPerFrame() + serverPerFrame(); }
};

struct Setup {
    std::string self;
    bench::XvfbServer* server = nullptr;
    std::vector<int> measured; // the two cores of the capture chains
    std::vector<int> others;   // the server's and the content's
    double seconds = 10;
};

// A capture of the host's own: the run starts, settles for a second, then
// is measured. `each` is called every `period` with the figures so far.
Figures ours(const Setup& setup, const std::set<VideoQuality>& qualities, double seconds,
             const std::function<void(const Figures&)>& each = {}, double period = 0) {
    auto owner = std::make_shared<ThreadExecutor>("bench-owner");
    const std::string& display = setup.server->display();
    CaptureController controller(
        CaptureServices{std::make_shared<X11DisplayCaptureFactory>(X11DisplayCapture::Options{display}),
                        std::make_shared<H264VideoEncoderFactory>(),
                        std::make_shared<XFixesCursorSource>(XFixesCursorSource::Options{display}), nullptr},
        CaptureQueues{owner, std::make_shared<ThreadExecutor>("bench-capture"),
                      std::make_shared<ThreadExecutor>("bench-audio")});
    // Captures encoded: sharp's count where sharp encodes, balanced's alone.
    const VideoQuality counted =
        qualities.count(VideoQuality::sharp) ? VideoQuality::sharp : VideoQuality::balanced;
    std::atomic<long> frames{0};
    controller.onFrame = [&](VideoQuality quality, VideoFrame, CaptureController::Completion done) {
        if (quality == counted) {
            ++frames;
        }
        done();
    };
    controller.onError = [](const std::string& text) { std::fprintf(stderr, "capture: %s\n", text.c_str()); };
    std::promise<std::exception_ptr> started;
    owner->post([&] {
        controller.start({.id = 1, .name = "bench", .bounds = {0, 0, width, height}, .primary = true},
                         qualities, 1.0, [&](std::exception_ptr error) { started.set_value(error); });
    });
    if (started.get_future().get()) {
        std::fprintf(stderr, "the capture did not start\n");
        return {};
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto begin = Clock::now();
    const double cpuBefore = selfCpuMilliseconds();
    const double serverBefore = setup.server->cpuMilliseconds();
    const long framesBefore = frames;
    const auto sample = [&] {
        return Figures{std::chrono::duration<double>(Clock::now() - begin).count(), frames - framesBefore,
                       selfCpuMilliseconds() - cpuBefore, setup.server->cpuMilliseconds() - serverBefore};
    };
    if (each) {
        for (double at = period; at < seconds; at += period) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(static_cast<long>(at * 1000)));
            each(sample());
        }
    }
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    const Figures figures = sample();
    std::promise<void> stopped;
    owner->post([&] { controller.stop([&] { stopped.set_value(); }); });
    stopped.get_future().wait();
    return figures;
}

std::string encoderOptions(VideoQuality quality) {
    const bool sharp = quality == VideoQuality::sharp;
    const int rate =
        sharp ? bitrate(VideoQuality::sharp, width, height) : bitrate(VideoQuality::balanced, 0, 0);
    return std::string(" -c:v libx264 -preset ") + (sharp ? "superfast" : "veryfast") +
           " -tune zerolatency -profile:v " + (sharp ? "high" : "main") + " -b:v " + std::to_string(rate) +
           " -maxrate " + std::to_string(rate) + " -bufsize " + std::to_string(rate / 2) +
           " -g 60 -bf 0 -forced-idr 1 -sc_threshold 0 -threads 2 -thread_type slice -f null -";
}

std::string scaleTo(VideoQuality quality) {
    const VideoDimensions size = dimensions(quality, width, height);
    std::string filter = "scale=";
    if (size.width != width || size.height != height) {
        filter += std::to_string(size.width) + ":" + std::to_string(size.height) + ":";
    }
    return filter + "flags=bilinear:out_color_matrix=bt709:out_range=tv,format=yuv420p";
}

// ffmpeg's chain on the same two cores: x11grab at 30 frames a second with
// the pointer drawn, converted and scaled by libswscale, encoded by libx264.
// Its whole run is counted, start-up included.
Figures theirs(const Setup& setup, const std::set<VideoQuality>& qualities, double seconds) {
    std::string graph;
    if (qualities.size() == 2) {
        graph = " -filter_complex '[0:v]split=2[a][b];[a]" + scaleTo(VideoQuality::balanced) + "[bal];[b]" +
                scaleTo(VideoQuality::sharp) + "[sh]' -map '[sh]'" + encoderOptions(VideoQuality::sharp) +
                " -map '[bal]'" + encoderOptions(VideoQuality::balanced);
    } else {
        const VideoQuality only = *qualities.begin();
        graph = " -vf " + scaleTo(only) + encoderOptions(only);
    }
    const std::string log = "/tmp/halvorine-capture-bench-" + std::to_string(::getpid()) + ".log";
    const std::string command =
        "exec taskset -c " + cpuList(setup.measured) +
        " ffmpeg -nostdin -hide_banner -loglevel error -stats -f x11grab -framerate 30 "
        "-draw_mouse 1 -video_size " +
        std::to_string(width) + "x" + std::to_string(height) + " -t " + std::to_string(seconds) + " -i " +
        setup.server->display() + graph + " 2>" + log;
    const double serverBefore = setup.server->cpuMilliseconds();
    const auto begin = Clock::now();
    const pid_t pid = bench::spawnProgram({"/bin/sh", "-c", command});
    if (pid < 0) {
        return {};
    }
    rusage usage{};
    int status = 0;
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Figures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    figures.serverMs = setup.server->cpuMilliseconds() - serverBefore;
    figures.processMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(log.c_str());
    const std::size_t at = text.rfind("frame=");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        std::fprintf(stderr, "ffmpeg failed:\n%s\n", text.c_str());
        return {};
    }
    figures.frames = std::stol(text.substr(at + 6));
    return figures;
}

// The server's own CPU rate (ms per second) while the content alone runs.
double serverBaseline(const Setup& setup, double seconds) {
    const double before = setup.server->cpuMilliseconds();
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    return (setup.server->cpuMilliseconds() - before) /
           std::chrono::duration<double>(Clock::now() - begin).count();
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::unique_ptr<Child> startContent(const Setup& setup, Content content) {
    auto driver = std::make_unique<Child>(
        std::vector<std::string>{setup.self, "--drive", setup.server->display(), nameOf(content)},
        setup.others);
    if (driver->line() != "ready\n") {
        std::fprintf(stderr, "the content did not start\n");
        return nullptr;
    }
    return driver;
}

void printRow(const char* content, const char* streams, const char* chain, const Figures& f) {
    std::printf("%-8s %-9s %-7s %7ld %6.1f %10.2f %10.2f %10.2f\n", content, streams, chain, f.frames,
                f.fps(), f.processPerFrame(), f.serverPerFrame(), f.totalPerFrame());
}

int compare(const Setup& setup) {
    std::printf("Load average before: %s (%u cores on this machine, shared)\n", loadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::printf("Capture chains pinned to cores %s; Xvfb and the content on %s.\n",
                cpuList(setup.measured).c_str(), cpuList(setup.others).c_str());
    std::printf(
        "Per captured frame, in ms of CPU: process = the chain's own process (all threads); server = "
        "Xvfb above its\nrate while drawing the content alone; ffmpeg's figures include its start-up.\n\n");
    std::printf("%-8s %-9s %-7s %7s %6s %10s %10s %10s\n", "content", "streams", "chain", "frames", "fps",
                "process", "server", "total");
    struct Outcome {
        Content content;
        bool both;
        Figures ours, theirs;
    };
    std::vector<Outcome> outcomes;
    for (const Content content : {Content::desktop, Content::scroll}) {
        auto driver = startContent(setup, content);
        if (!driver) {
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double baseline = serverBaseline(setup, 3);
        for (const bool both : {false, true}) {
            const std::set<VideoQuality> qualities =
                both ? std::set{VideoQuality::balanced, VideoQuality::sharp}
                     : std::set{VideoQuality::balanced};
            Outcome outcome{content, both, ours(setup, qualities, setup.seconds),
                            theirs(setup, qualities, setup.seconds)};
            for (Figures* f : {&outcome.ours, &outcome.theirs}) {
                f->serverMs = std::max(0.0, f->serverMs - baseline * f->seconds);
            }
            const char* streams = both ? "both" : "balanced";
            printRow(nameOf(content), streams, "ours", outcome.ours);
            printRow(nameOf(content), streams, "ffmpeg", outcome.theirs);
            const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
            std::printf("%-8s %-9s %-7s %7s %6s %10.2f %10.2f %10.2f\n", "", "", "ratio", "", "",
                        ratio(outcome.ours.processPerFrame(), outcome.theirs.processPerFrame()),
                        ratio(outcome.ours.serverPerFrame(), outcome.theirs.serverPerFrame()),
                        ratio(outcome.ours.totalPerFrame(), outcome.theirs.totalPerFrame()));
            std::fflush(stdout);
            outcomes.push_back(outcome);
        }
        std::printf("(%s: Xvfb drawing the content alone: %.1f ms of CPU per second)\n", nameOf(content),
                    baseline);
    }
    std::printf("\nLoad average after: %s\n", loadAverage().c_str());
    std::printf("Goals: total CPU per frame at most 0.8x ffmpeg's; both qualities within %.1f ms per frame "
                "(2 cores at 30 fps) on the desktop.\n",
                2000 / framesPerSecond);
    for (const Outcome& o : outcomes) {
        const double ratio =
            o.theirs.totalPerFrame() > 0 ? o.ours.totalPerFrame() / o.theirs.totalPerFrame() : 0;
        std::printf("  %-8s %-9s ratio %.2f %s", nameOf(o.content), o.both ? "both" : "balanced", ratio,
                    ratio <= 0.8 ? "met" : "MISSED");
        if (o.content == Content::desktop && o.both) {
            std::printf("; %.1f ms per frame %s", o.ours.totalPerFrame(),
                        o.ours.totalPerFrame() <= 2000 / framesPerSecond ? "met" : "MISSED");
        }
        std::printf("\n");
    }
    return 0;
}

int soak(const Setup& setup, double seconds) {
    std::printf(
        "Soak: both qualities on the desktop content for %.0f s, pinned to cores %s; load average %s\n",
        seconds, cpuList(setup.measured).c_str(), loadAverage().c_str());
    std::printf("%8s %8s %6s %12s %12s\n", "seconds", "frames", "fps", "rss_kib", "peak_rss_kib");
    auto driver = startContent(setup, Content::desktop);
    if (!driver) {
        return 1;
    }
    const auto report = [](const Figures& f) {
        const auto [now, peak] = residentKiB();
        std::printf("%8.0f %8ld %6.1f %12ld %12ld\n", f.seconds, f.frames, f.fps(), now, peak);
        std::fflush(stdout);
    };
    report(ours(setup, {VideoQuality::balanced, VideoQuality::sharp}, seconds, report, 10));
    std::printf("Load average after: %s\n", loadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--drive") {
        return drive(argv[2], std::string(argv[3]) == "scroll" ? Content::scroll : Content::desktop);
    }
    // As the host does: frame-sized blocks stay with the process instead of
    // being faulted in afresh for every frame.
    MallocPolicy::keepFrameSizedBlocks();

    Setup setup;
    std::optional<double> soakSeconds;
    std::vector<int> cores;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            setup.seconds = std::stod(argv[++i]);
        } else if (arg == "--soak") {
            soakSeconds = i + 1 < argc && argv[i + 1][0] != '-' ? std::stod(argv[++i]) : 180;
        } else if (arg == "--cores" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string cpu; std::getline(list, cpu, ',');) {
                cores.push_back(std::stoi(cpu));
            }
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--cores A,B] [--soak [SECONDS]]\n", argv[0]);
            return 2;
        }
    }
    cpu_set_t allowed;
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> all;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            all.push_back(cpu);
        }
    }
    if (cores.empty()) {
        cores.assign(all.end() - std::min<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(all.size())),
                     all.end());
    }
    setup.measured = cores;
    for (int cpu : all) {
        if (std::find(cores.begin(), cores.end(), cpu) == cores.end()) {
            setup.others.push_back(cpu);
        }
    }
    if (setup.others.empty()) {
        setup.others = all;
    }
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        return 1;
    }
    setup.self = self;

    bench::XvfbServer server(width, height);
    if (server.display().empty()) {
        std::fprintf(stderr, "cannot start Xvfb (package xvfb)\n");
        return 1;
    }
    pin(server.pid(), setup.others);
    setup.server = &server;
    // Every thread the capture starts inherits this.
    pin(0, setup.measured);
    return soakSeconds ? soak(setup, *soakSeconds) : compare(setup);
}
