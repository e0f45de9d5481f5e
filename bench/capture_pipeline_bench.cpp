// What the host's whole capture path costs per captured frame on an X
// screen of 1280x720, 1920x1080 or 3840x2160: the X11 capture, the capture
// controller with its conversion and scaling, and the real H.264 encoders,
// for balanced alone and for both qualities, beside ffmpeg's x11grab +
// libx264 chain with the same settings (size, preset per quality,
// zerolatency, bit rate and VBV buffer, slice threads, keyframe interval) on
// the same content and the same two cores. The content is drawn by a process
// of its own on the other cores at 30 frames a second: (a) a detailed
// desktop with a window of 6 % of the screen moving over it, (b) the whole
// screen scrolling.
//
// The two chains take turns, round after round (ours, ffmpeg, ours, ...),
// so that a change in the machine's load falls on both; each round settles
// for a second before it is measured, so neither side's start-up counts. The
// figures are the medians over the rounds, and the ratio is that of the
// medians. Both chains grab 30 frames a second; the frame rates are printed
// beside the costs, so a chain that falls behind shows.
//
// Then, ours alone with both qualities: a still screen (nothing may be
// encoded), and a window of 1 %, 6 % and 25 % of the screen moving over the
// still desktop, and the whole screen scrolling (100 %), the cases in turn
// round after round: the CPU per second, which should follow the area that
// changes, and each quality's bit rate beside it.
//
// Counted: the CPU of the process that captures and encodes (user and
// system, all its threads), and the X server's CPU above what it spends
// drawing the content alone (measured first, without a capture), since the
// server is where the pixels are copied out.
//
//   bench_capture_pipeline [--seconds N] [--rounds N] [--cores A,B]
//                          [--sizes WxH,...] [--no-compare] [--no-areas]
//                          [--areas still,window:0.01,...,scroll]
//   bench_capture_pipeline --soak [SECONDS]   (default 180: peak RSS every ~10 s, 3024x1964)
#include "desktop_content.hpp"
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

constexpr double framesPerSecond = 30;

struct ScreenSize {
    int width;
    int height;
};

// What the content process draws: the still desktop alone, a window of a
// share of the screen moving over it, or the whole screen scrolling.
struct Content {
    enum class Kind { still, window, scroll } kind;
    double area = 0; // of the moving window, as a share of the screen

    std::string name() const {
        switch (kind) {
        case Kind::still:
            return "still";
        case Kind::window:
            return "window " + std::to_string(static_cast<int>(area * 100 + 0.5)) + "%";
        case Kind::scroll:
            return "scroll";
        }
        return "";
    }
    // As the content process is told it.
    std::string argument() const {
        return kind == Kind::still    ? "still"
               : kind == Kind::scroll ? "scroll"
                                      : "window:" + std::to_string(area);
    }
    static Content parse(const std::string& text) {
        if (text == "still") {
            return {Kind::still};
        }
        if (text == "scroll") {
            return {Kind::scroll};
        }
        return {Kind::window, std::stod(text.substr(text.find(':') + 1))};
    }
};

constexpr Content desktop{Content::Kind::window, 0.06};
constexpr Content scroll{Content::Kind::scroll};

// The content process: draws, says "ready", then animates 30 times a
// second until it is ended. The window travels over the screen on a slow
// curve, a few pixels a frame.
int drive(const std::string& display, ScreenSize size, Content content) {
    DrawingClient client(display);
    if (!client.connected()) {
        return 1;
    }
    const PixelBuffer desktop = bench::page(size.width, size.height, 0);
    client.setBackgroundPicture(client.root(), desktop);
    const double side = std::sqrt(content.area);
    const int windowWidth = std::max(16, static_cast<int>(size.width * side));
    const int windowHeight = std::max(16, static_cast<int>(size.height * side));
    DrawingClient::Window window = 0;
    PixelBuffer scrolled;
    if (content.kind == Content::Kind::window) {
        window = client.createWindow(client.root(), {0, 0, windowWidth, windowHeight}, 0);
        client.setBackgroundPicture(window, bench::page(windowWidth, windowHeight, 77));
        client.map(window);
    } else if (content.kind == Content::Kind::scroll) {
        scrolled = bench::page(size.width, 2 * size.height, 13);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = Clock::now();
    for (int tick = 1;; ++tick) {
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(static_cast<long>(tick * 1e6 / framesPerSecond)));
        if (content.kind == Content::Kind::window) {
            const double t = tick / framesPerSecond;
            const int x = static_cast<int>((size.width - windowWidth) * (0.5 - 0.5 * std::cos(t * 0.7)));
            const int y = static_cast<int>((size.height - windowHeight) * (0.5 - 0.5 * std::cos(t * 0.5)));
            client.move(window, x, y);
        } else if (content.kind == Content::Kind::scroll) {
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

// The CPU another process has used so far, all its threads, in ms; negative
// once it is gone.
double processCpuMilliseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 onwards; utime and stime are the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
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
    // What each quality's encoder gave, access units only.
    double sharpBytes = 0;
    double balancedBytes = 0;

    double fps() const { return seconds > 0 ? frames / seconds : 0; }
    double processPerFrame() const { return frames > 0 ? processMs / frames : 0; }
    double serverPerFrame() const { return frames > 0 ? serverMs / frames : 0; }
    double totalPerFrame() const { return processPerFrame() + serverPerFrame(); }
    double totalPerSecond() const { return seconds > 0 ? (processMs + serverMs) / seconds : 0; }
    double kbitPerSecond(double bytes) const { return seconds > 0 ? bytes * 8 / 1000 / seconds : 0; }
};

struct Setup {
    std::string self;
    bench::XvfbServer* server = nullptr;
    ScreenSize size{};
    std::vector<int> measured; // the two cores of the capture chains
    std::vector<int> others;   // the server's and the content's
    double seconds = 8;
    int rounds = 5;
};

// How long each run settles before it is measured: encoders opened, pools
// filled, ffmpeg started.
constexpr auto settling = std::chrono::milliseconds(1500);

// A capture of the host's own: the run starts, settles, then is measured.
// `each` is called every `period` with the figures so far.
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
    std::atomic<long long> sharpBytes{0}, balancedBytes{0};
    controller.onFrame = [&](VideoQuality quality, VideoFrame frame, CaptureController::Completion done) {
        if (quality == counted) {
            ++frames;
        }
        (quality == VideoQuality::sharp ? sharpBytes : balancedBytes) +=
            static_cast<long long>(frame.avcc.size());
        done();
    };
    controller.onError = [](const std::string& text) { std::fprintf(stderr, "capture: %s\n", text.c_str()); };
    std::promise<std::exception_ptr> started;
    owner->post([&] {
        controller.start({.id = 1,
                          .name = "bench",
                          .bounds = {0, 0, double(setup.size.width), double(setup.size.height)},
                          .primary = true},
                         qualities, 1.0, [&](std::exception_ptr error) { started.set_value(error); });
    });
    if (started.get_future().get()) {
        std::fprintf(stderr, "the capture did not start\n");
        return {};
    }
    std::this_thread::sleep_for(settling);
    const auto begin = Clock::now();
    const double cpuBefore = selfCpuMilliseconds();
    const double serverBefore = setup.server->cpuMilliseconds();
    const long framesBefore = frames;
    const long long sharpBefore = sharpBytes;
    const long long balancedBefore = balancedBytes;
    const auto sample = [&] {
        return Figures{std::chrono::duration<double>(Clock::now() - begin).count(),
                       frames - framesBefore,
                       selfCpuMilliseconds() - cpuBefore,
                       setup.server->cpuMilliseconds() - serverBefore,
                       static_cast<double>(sharpBytes - sharpBefore),
                       static_cast<double>(balancedBytes - balancedBefore)};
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

std::string encoderOptions(const Setup& setup, VideoQuality quality) {
    const bool sharp = quality == VideoQuality::sharp;
    const int rate = sharp ? bitrate(VideoQuality::sharp, setup.size.width, setup.size.height)
                           : bitrate(VideoQuality::balanced, 0, 0);
    return std::string(" -c:v libx264 -preset ") + (sharp ? "superfast" : "veryfast") +
           " -tune zerolatency -profile:v " + (sharp ? "high" : "main") + " -b:v " + std::to_string(rate) +
           " -maxrate " + std::to_string(rate) + " -bufsize " + std::to_string(rate / 2) +
           " -g 60 -bf 0 -forced-idr 1 -sc_threshold 0 -threads 2 -thread_type slice -f null -";
}

std::string scaleTo(const Setup& setup, VideoQuality quality) {
    const VideoDimensions size = dimensions(quality, setup.size.width, setup.size.height);
    std::string filter = "scale=";
    if (size.width != setup.size.width || size.height != setup.size.height) {
        filter += std::to_string(size.width) + ":" + std::to_string(size.height) + ":";
    }
    return filter + "flags=bilinear:out_color_matrix=bt709:out_range=tv,format=yuv420p";
}

// The last frame count ffmpeg's progress report gives.
long progressFrames(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.rfind("frame=");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + 6));
}

// ffmpeg's chain on the same two cores: x11grab at 30 frames a second with
// the pointer drawn, converted and scaled by libswscale, encoded by libx264.
// Measured, like ours, from a point after it has settled: its CPU from the
// kernel's account of the process, its frames from its progress report.
Figures theirs(const Setup& setup, const std::set<VideoQuality>& qualities, double seconds) {
    std::string graph;
    if (qualities.size() == 2) {
        graph = " -filter_complex '[0:v]split=2[a][b];[a]" + scaleTo(setup, VideoQuality::balanced) +
                "[bal];[b]" + scaleTo(setup, VideoQuality::sharp) + "[sh]' -map '[sh]'" +
                encoderOptions(setup, VideoQuality::sharp) + " -map '[bal]'" +
                encoderOptions(setup, VideoQuality::balanced);
    } else {
        const VideoQuality only = *qualities.begin();
        graph = " -vf " + scaleTo(setup, only) + encoderOptions(setup, only);
    }
    const std::string base = "/tmp/halvorine-capture-bench-" + std::to_string(::getpid());
    const std::string log = base + ".log";
    const std::string progress = base + ".progress";
    std::remove(progress.c_str());
    const double total = seconds + std::chrono::duration<double>(settling).count() + 20;
    const std::string command =
        "exec taskset -c " + cpuList(setup.measured) +
        " ffmpeg -nostdin -hide_banner -loglevel error -nostats -progress " + progress +
        " -stats_period 0.25 -f x11grab -framerate 30 -draw_mouse 1 -video_size " +
        std::to_string(setup.size.width) + "x" + std::to_string(setup.size.height) + " -t " +
        std::to_string(total) + " -i " + setup.server->display() + graph + " 2>" + log;
    const pid_t pid = bench::spawnProgram({"/bin/sh", "-c", command});
    if (pid < 0) {
        return {};
    }
    // Its start-up (two 4K encoders take a while) ends with the first frame
    // it reports; then it settles like ours.
    for (const auto deadline = Clock::now() + std::chrono::seconds(20);
         progressFrames(progress) <= 0 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(settling);
    const auto begin = Clock::now();
    const double cpuBefore = processCpuMilliseconds(pid);
    const double serverBefore = setup.server->cpuMilliseconds();
    const long framesBefore = progressFrames(progress);
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    Figures figures;
    const double cpuAfter = processCpuMilliseconds(pid);
    const long framesAfter = progressFrames(progress);
    figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    figures.serverMs = setup.server->cpuMilliseconds() - serverBefore;
    // Measured: the rest of its run is not needed.
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(log.c_str());
    std::remove(progress.c_str());
    if (cpuBefore < 0 || cpuAfter < 0 || framesBefore <= 0 || framesAfter <= framesBefore) {
        std::fprintf(stderr, "ffmpeg failed (%s):\n%s\n", cpuAfter < 0 ? "it ended early" : "no progress",
                     text.c_str());
        return {};
    }
    figures.processMs = cpuAfter - cpuBefore;
    figures.frames = framesAfter - framesBefore;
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
        std::vector<std::string>{setup.self, "--drive", setup.server->display(),
                                 std::to_string(setup.size.width), std::to_string(setup.size.height),
                                 content.argument()},
        setup.others);
    if (driver->line() != "ready\n") {
        std::fprintf(stderr, "the content did not start\n");
        return nullptr;
    }
    return driver;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of each figure over the rounds.
struct Medians {
    double fps, process, server, total;
};

Medians medians(const std::vector<Figures>& rounds) {
    std::vector<double> fps, process, server, total;
    for (const Figures& f : rounds) {
        fps.push_back(f.fps());
        process.push_back(f.processPerFrame());
        server.push_back(f.serverPerFrame());
        total.push_back(f.totalPerFrame());
    }
    return {median(fps), median(process), median(server), median(total)};
}

// The server's CPU above its rate with the content alone.
void lessBaseline(Figures& f, double baseline) {
    f.serverMs = std::max(0.0, f.serverMs - baseline * f.seconds);
}

void printRow(const std::string& content, const char* streams, const char* chain, const Medians& m) {
    std::printf("%-12s %-9s %-7s %6.1f %10.2f %10.2f %10.2f\n", content.c_str(), streams, chain, m.fps,
                m.process, m.server, m.total);
}

struct Comparison {
    std::string content;
    bool both;
    Medians ours, theirs;
    double ratio() const { return theirs.total > 0 ? ours.total / theirs.total : 0; }
};

// Ours and ffmpeg's in turn, round after round, on one content.
std::vector<Comparison> compare(const Setup& setup, Content content) {
    std::vector<Comparison> out;
    auto driver = startContent(setup, content);
    if (!driver) {
        return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double baseline = serverBaseline(setup, 3);
    for (const bool both : {false, true}) {
        const std::set<VideoQuality> qualities =
            both ? std::set{VideoQuality::balanced, VideoQuality::sharp} : std::set{VideoQuality::balanced};
        std::vector<Figures> oursRounds, theirsRounds;
        // A round that failed (no frames) is run again, at most once more per round.
        for (int round = 0, tries = 0; round < setup.rounds && tries < 2 * setup.rounds; ++tries) {
            Figures a = ours(setup, qualities, setup.seconds);
            Figures b = theirs(setup, qualities, setup.seconds);
            if (a.frames <= 0 || b.frames <= 0) {
                continue;
            }
            lessBaseline(a, baseline);
            lessBaseline(b, baseline);
            oursRounds.push_back(a);
            theirsRounds.push_back(b);
            ++round;
        }
        const Comparison c{content.name(), both, medians(oursRounds), medians(theirsRounds)};
        const char* streams = both ? "both" : "balanced";
        printRow(c.content, streams, "ours", c.ours);
        printRow(c.content, streams, "ffmpeg", c.theirs);
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
        std::printf("%-12s %-9s %-7s %6s %10.2f %10.2f %10.2f\n", "", "", "ratio", "",
                    ratio(c.ours.process, c.theirs.process), ratio(c.ours.server, c.theirs.server),
                    c.ratio());
        std::fflush(stdout);
        out.push_back(c);
    }
    std::printf("(%s: Xvfb drawing the content alone: %.1f ms of CPU per second)\n", content.name().c_str(),
                baseline);
    return out;
}

int compareChains(const Setup& setup) {
    std::printf("\n%dx%d: ours and ffmpeg's chain in turn, %d rounds of %.0f s each, medians; per captured "
                "frame, ms of CPU:\nprocess = the chain's own process (all threads); server = Xvfb above its "
                "rate while drawing the content alone.\n",
                setup.size.width, setup.size.height, setup.rounds, setup.seconds);
    std::printf("%-12s %-9s %-7s %6s %10s %10s %10s\n", "content", "streams", "chain", "fps", "process",
                "server", "total");
    std::vector<Comparison> all;
    for (const Content content : {desktop, scroll}) {
        for (const Comparison& c : compare(setup, content)) {
            all.push_back(c);
        }
    }
    std::printf(
        "Goals: the mostly still desktop at most 0.6x ffmpeg's CPU per frame, full-screen motion at most "
        "0.82x; both qualities within %.1f ms per frame (2 cores at 30 fps).\n",
        2000 / framesPerSecond);
    for (const Comparison& c : all) {
        const double goal = c.content == "scroll" ? 0.82 : 0.6;
        std::printf("  %-12s %-9s ratio %.2f %s", c.content.c_str(), c.both ? "both" : "balanced", c.ratio(),
                    c.ratio() <= goal ? "met" : "MISSED");
        if (c.both) {
            std::printf("; %.1f ms per frame at %.1f fps (ffmpeg %.1f fps) %s", c.ours.total, c.ours.fps,
                        c.theirs.fps, c.ours.total <= 2000 / framesPerSecond ? "fits" : "DOES NOT FIT");
        }
        std::printf("\n");
    }
    return 0;
}

// Ours alone with both qualities, the contents in turn round after round:
// CPU per second and per frame as the share of the screen that changes grows.
int areas(const Setup& setup, const std::vector<Content>& contents) {
    std::vector<std::vector<Figures>> rounds(contents.size());
    std::vector<double> baselines(contents.size(), 0);
    for (int round = 0; round < setup.rounds; ++round) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            auto driver = startContent(setup, contents[i]);
            if (!driver) {
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (round == 0) {
                baselines[i] = serverBaseline(setup, 2);
            }
            Figures f = ours(setup, {VideoQuality::balanced, VideoQuality::sharp}, setup.seconds);
            lessBaseline(f, baselines[i]);
            rounds[i].push_back(f);
        }
    }
    std::printf("\n%dx%d, ours with both qualities, %d rounds of %.0f s each in turn, medians:\n",
                setup.size.width, setup.size.height, setup.rounds, setup.seconds);
    // Each quality's rate beside the CPU: an encoder's work follows the bits
    // it spends as well as the area that changes, so the rate says which of
    // the two a case's cost comes from.
    std::printf("%-12s %6s %14s %14s %12s %12s %14s\n", "content", "fps", "cpu_ms_per_s", "ms_per_frame",
                "to_scroll", "sharp_kbps", "balanced_kbps");
    const auto medianOver = [](const std::vector<Figures>& figures, auto figure) {
        std::vector<double> values;
        for (const Figures& f : figures) {
            values.push_back(figure(f));
        }
        return median(values);
    };
    std::vector<double> perSecond;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        perSecond.push_back(medianOver(rounds[i], [](const Figures& f) { return f.totalPerSecond(); }));
    }
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const Medians m = medians(rounds[i]);
        std::printf("%-12s %6.1f %14.1f %14.2f %12.2f %12.0f %14.0f\n", contents[i].name().c_str(), m.fps,
                    perSecond[i], m.total, perSecond.back() > 0 ? perSecond[i] / perSecond.back() : 0,
                    medianOver(rounds[i], [](const Figures& f) { return f.kbitPerSecond(f.sharpBytes); }),
                    medianOver(rounds[i], [](const Figures& f) { return f.kbitPerSecond(f.balancedBytes); }));
    }
    return 0;
}

int soak(const Setup& setup, double seconds) {
    std::printf(
        "Soak: both qualities on the desktop content for %.0f s, pinned to cores %s; load average %s\n",
        seconds, cpuList(setup.measured).c_str(), loadAverage().c_str());
    std::printf("%8s %8s %6s %12s %12s\n", "seconds", "frames", "fps", "rss_kib", "peak_rss_kib");
    auto driver = startContent(setup, desktop);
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

ScreenSize parseSize(const std::string& text) {
    const std::size_t x = text.find('x');
    return {std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1))};
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--drive") {
        return drive(argv[2], {std::stoi(argv[3]), std::stoi(argv[4])}, Content::parse(argv[5]));
    }
    // As the host does: what is allocated per frame stays with the process
    // instead of being faulted in afresh for every frame.
    MallocPolicy::useProgramsPolicy();

    Setup setup;
    std::optional<double> soakSeconds;
    std::vector<int> cores;
    std::vector<ScreenSize> sizes{{1280, 720}, {1920, 1080}, {3840, 2160}};
    bool comparing = true;
    bool areaCases = true;
    std::vector<Content> areaContents{{Content::Kind::still},
                                      {Content::Kind::window, 0.01},
                                      {Content::Kind::window, 0.06},
                                      {Content::Kind::window, 0.25},
                                      scroll};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            setup.seconds = std::stod(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            setup.rounds = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--soak") {
            soakSeconds = i + 1 < argc && argv[i + 1][0] != '-' ? std::stod(argv[++i]) : 180;
        } else if (arg == "--cores" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string cpu; std::getline(list, cpu, ',');) {
                cores.push_back(std::stoi(cpu));
            }
        } else if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string size; std::getline(list, size, ',');) {
                sizes.push_back(parseSize(size));
            }
        } else if (arg == "--no-compare") {
            comparing = false;
        } else if (arg == "--no-areas") {
            areaCases = false;
        } else if (arg == "--areas" && i + 1 < argc) {
            areaContents.clear();
            std::stringstream list(argv[++i]);
            for (std::string content; std::getline(list, content, ',');) {
                areaContents.push_back(Content::parse(content));
            }
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--seconds N] [--rounds N] [--cores A,B] [--sizes WxH,...] [--no-compare] "
                "[--no-areas] [--areas still,window:SHARE,scroll,...] [--soak [SECONDS]]\n",
                argv[0]);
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
    if (soakSeconds) {
        sizes = {{3024, 1964}};
    }

    std::printf("Load average before: %s (%u cores on this machine, shared)\n", loadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::printf("Capture chains pinned to cores %s; Xvfb and the content on %s.\n",
                cpuList(setup.measured).c_str(), cpuList(setup.others).c_str());
    for (const ScreenSize size : sizes) {
        bench::XvfbServer server(size.width, size.height);
        if (server.display().empty()) {
            std::fprintf(stderr, "cannot start Xvfb (package xvfb)\n");
            return 1;
        }
        pin(server.pid(), setup.others);
        setup.server = &server;
        setup.size = size;
        // Every thread the capture starts inherits this; the content process
        // and ffmpeg are pinned on their own.
        pin(0, setup.measured);
        if (soakSeconds) {
            return soak(setup, *soakSeconds);
        }
        if (comparing && compareChains(setup) != 0) {
            return 1;
        }
        if (areaCases && areas(setup, areaContents) != 0) {
            return 1;
        }
    }
    std::printf("\nLoad average after: %s\n", loadAverage().c_str());
    return 0;
}
