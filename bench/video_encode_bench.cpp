// What one captured frame costs on its way into a stream: scaling, and
// scaling plus encoding at the two stream sizes (balanced: 1662x1080 Main
// scaled from a 3024x1964 capture; sharp: 3024x1964 High as captured), each
// beside the ffmpeg command line encoding the same raw frames with the same
// libx264 settings on the same two threads; and the time from `encode` to
// the frame's callback at a real-time 30 frames per second.
//
// Ours and the command line are compared by CPU time, not wall time, each
// pinned to the same two cores: a wall clock would credit whichever side
// found more idle cores on a busy machine. Ours runs twice, each time in a
// fresh process: under the malloc policy the programs set at their start,
// and under glibc's default. The other benchmarks here run under the
// default.
#include "bench_support.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int captureWidth = 3024, captureHeight = 1964;
constexpr int distinctFrames = 8;

struct Stream {
    const char* name;
    int width, height, bitrate;
    bool high;
    const char* preset; // what the encoder picks for this profile, for the command line
};
constexpr Stream balanced{"balanced", 1662, 1080, 6'000'000, false, "veryfast"};
constexpr Stream sharp{"sharp", 3024, 1964, 18'000'000, true, "superfast"};

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// A desktop-like picture: a page of small dark glyph-like marks on white, and
// a window in the middle whose content scrolls up eight rows a frame.
std::vector<PixelBuffer> captures() {
    std::vector<PixelBuffer> frames;
    for (int i = 0; i < distinctFrames; ++i) {
        PixelBuffer b = PixelBuffer::allocate(captureWidth, captureHeight);
        for (int y = 0; y < captureHeight; ++y) {
            std::uint8_t* row = b.row(y);
            const bool inWindow = y > captureHeight / 4 && y < captureHeight * 3 / 4;
            const int scrolled = inWindow ? y + 8 * i : y;
            for (int x = 0; x < captureWidth; ++x) {
                const bool windowColumn = inWindow && x > captureWidth / 5 && x < captureWidth * 4 / 5;
                const std::uint32_t v =
                    hash(static_cast<std::uint32_t>(x / 3), static_cast<std::uint32_t>(scrolled / 3));
                const bool line = (scrolled / 3) % 6 < 4;
                const std::uint8_t ink = (line && (v & 3) == 0) ? 30 : 245;
                std::uint8_t* p = row + x * 4;
                p[0] = windowColumn ? static_cast<std::uint8_t>(ink - 20) : ink;
                p[1] = ink;
                p[2] = windowColumn ? ink : static_cast<std::uint8_t>(ink - 10);
                p[3] = 255;
            }
        }
        frames.push_back(b);
    }
    return frames;
}

const std::vector<PixelBuffer>& sources() {
    static const std::vector<PixelBuffer> frames = captures();
    return frames;
}

// Waits for the encoder's callbacks on the benchmark thread.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    std::vector<double> latencies; // milliseconds from encode to callback
    std::vector<Clock::time_point> submitted;

    void attach(H264Encoder& encoder) {
        encoder.onFrame = [this](VideoFrame) { finish(); };
        encoder.onDrop = [this] { finish(); };
        encoder.onError = [this](const CodecError&) { finish(); };
    }
    void submit() {
        const std::lock_guard lock(mutex);
        submitted.push_back(Clock::now());
    }
    void finish() {
        const auto now = Clock::now();
        const std::lock_guard lock(mutex);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(now - submitted[static_cast<std::size_t>(finished)])
                .count());
        ++finished;
        done.notify_all();
    }
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished >= count; });
    }
};

std::string rawFile() {
    static const std::string path = [] {
        const std::string p = "/dev/shm/halvorine-bench-" + std::to_string(getpid()) + ".bgra";
        std::ofstream out(p, std::ios::binary);
        for (const PixelBuffer& b : sources()) {
            for (int y = 0; y < b.height(); ++y) {
                out.write(reinterpret_cast<const char*>(b.row(y)),
                          static_cast<std::streamsize>(b.width() * 4));
            }
        }
        return p;
    }();
    return path;
}

const bool removeRawFileAtExit = [] {
    std::atexit(
        [] { std::remove(("/dev/shm/halvorine-bench-" + std::to_string(getpid()) + ".bgra").c_str()); });
    return true;
}();

// CPU seconds (user and system) of an ffmpeg command line run, pinned to
// `cores`; negative when it could not be run.
double commandLineCpuSeconds(const std::string& arguments, const std::vector<int>& cores) {
    const bench::ProgramRun run = bench::finish(bench::spawn(
        "exec taskset -c " + bench::coreList(cores) + " ffmpeg -nostdin -hide_banner -nostats " + arguments));
    return run.status == 0 ? run.cpuSeconds : -1;
}

// Milliseconds of CPU per frame that the ffmpeg command line spends on the
// same work with the same libx264 settings: its whole run less a run that
// only reads the raw frames, since our frames are already in memory. 0 when
// it failed.
double commandLineMsPerFrame(const Stream& s, int frames, const std::vector<int>& cores) {
    const std::string rate = std::to_string(s.bitrate);
    const std::string half = std::to_string(s.bitrate / 2);
    const std::string input = "-f rawvideo -pix_fmt bgra -s " + std::to_string(captureWidth) + "x" +
                              std::to_string(captureHeight) + " -r 30 -stream_loop -1 -i " + rawFile() +
                              " -frames:v " + std::to_string(frames);
    std::string filter = "scale=";
    if (s.width != captureWidth || s.height != captureHeight) {
        filter += std::to_string(s.width) + ":" + std::to_string(s.height) + ":";
    }
    filter += "flags=bilinear:out_color_matrix=bt709:out_range=tv";
    const double whole = commandLineCpuSeconds(
        input + " -vf " + filter + " -pix_fmt yuv420p -c:v libx264 -preset " + s.preset +
            " -tune zerolatency -profile:v " + (s.high ? "high" : "main") + " -b:v " + rate + " -maxrate " +
            rate + " -bufsize " + half + " -g 60 -bf 0 -forced-idr 1 -threads 2 -thread_type slice -f null -",
        cores);
    const double reading = commandLineCpuSeconds(input + " -f null -", cores);
    if (whole < 0 || reading < 0) {
        return 0;
    }
    return (whole - reading) * 1000 / frames;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// One frame at a time, as fast as it goes: scaling (when the stream is
// smaller than the capture) and encoding, until the frame's callback. Each
// frame is first copied into the capture buffer, untimed, as a grab would
// write it: the work then starts from a picture that is warm in the cache,
// as it is for the command line, which has just read it. In the calling
// process, pinned to `cores`: CPU and wall milliseconds per frame.
std::vector<double> scaleAndEncode(const Stream& s, int count, const std::vector<int>& cores) {
    bench::pin({0}, cores);
    const auto& frames = sources();
    VideoPixelScaler scaler(s.width, s.height);
    H264Encoder encoder(s.width, s.height, s.bitrate, s.high);
    Completion completion;
    completion.attach(encoder);
    const PixelBuffer capture = PixelBuffer::allocate(captureWidth, captureHeight);
    double cpu = 0;
    double wall = 0;
    // Two untimed frames first: the first keyframe and the pools' first fill.
    const int warmUp = 2;
    for (int n = 0; n < count + warmUp; ++n) {
        const PixelBuffer& next = frames[static_cast<std::size_t>(n % distinctFrames)];
        std::memcpy(capture.data(), next.data(), next.stride() * static_cast<std::size_t>(captureHeight));
        const double cpuStart = bench::processCpuSeconds();
        const auto start = Clock::now();
        const PixelBuffer scaled = scaler.resize(capture);
        completion.submit();
        encoder.encode(scaled, std::chrono::microseconds(n * 33'333), false);
        completion.waitFor(n + 1);
        if (n >= warmUp) {
            cpu += bench::processCpuSeconds() - cpuStart;
            wall += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    encoder.stop();
    return {cpu * 1000 / count, wall * 1000 / count};
}

void BM_ScaleAndEncode(benchmark::State& state, const Stream& s, int count) {
    // The same two cores for both sides.
    const std::vector<int> cores = bench::allowedCores(2);
    std::vector<double> programs;
    std::vector<double> glibc;
    double theirs = 0;
    for (auto _ : state) {
        const auto work = [&] { return scaleAndEncode(s, count, cores); };
        programs = bench::inChild(bench::Malloc::programs, MallocPolicy::keepFrameSizedBlocks, work);
        glibc = bench::inChild(bench::Malloc::glibcDefault, MallocPolicy::keepFrameSizedBlocks, work);
        theirs = commandLineMsPerFrame(s, count, cores);
    }
    if (programs.size() != 2 || glibc.size() != 2 || theirs <= 0) {
        state.SkipWithError("a measurement failed");
        return;
    }
    state.counters["cpu_ms_per_frame"] = programs[0];
    state.counters["wall_ms_per_frame"] = programs[1];
    state.counters["cli_cpu_ms_per_frame"] = theirs;
    state.counters["cpu_to_cli"] = programs[0] / theirs;
    state.counters["default_cpu_ms_per_frame"] = glibc[0];
    state.counters["default_cpu_to_cli"] = glibc[0] / theirs;
}
BENCHMARK_CAPTURE(BM_ScaleAndEncode, balanced, balanced, 150)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ScaleAndEncode, sharp, sharp, 90)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Frames handed over every 1/30 s, as capture does: milliseconds from
// `encode` to the callback. Pictures are pre-scaled, so this is the encoder.
void BM_EncodeLatency(benchmark::State& state, const Stream& s) {
    const auto& frames = sources();
    VideoPixelScaler scaler(s.width, s.height);
    std::vector<PixelBuffer> scaled;
    for (const PixelBuffer& f : frames) {
        const PixelBuffer out = scaler.resize(f);
        PixelBuffer copy = PixelBuffer::allocate(s.width, s.height);
        for (int y = 0; y < s.height; ++y) {
            std::copy_n(out.row(y), s.width * 4, copy.row(y));
        }
        scaled.push_back(copy);
    }
    Completion completion;
    for (auto _ : state) {
        H264Encoder encoder(s.width, s.height, s.bitrate, s.high);
        completion.attach(encoder);
        const auto start = Clock::now();
        constexpr int count = 90;
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 33'333));
            completion.submit();
            encoder.encode(scaled[static_cast<std::size_t>(i % distinctFrames)],
                           std::chrono::microseconds(i * 33'333), false);
        }
        encoder.stop();
        completion.waitFor(count);
    }
    state.counters["p50_ms"] = percentile(completion.latencies, 0.5);
    state.counters["p99_ms"] = percentile(completion.latencies, 0.99);
}
BENCHMARK_CAPTURE(BM_EncodeLatency, balanced, balanced)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EncodeLatency, sharp, sharp)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Scaling alone, from BGRA or from 4:2:0 (the sharp stream's picture), to
// 4:2:0 in the scaler's pool. A picture already at the target size passes
// untouched, so every case here changes the size; the conversion at the
// capture's own size is measured in bench_video_convert.
void BM_Scale(benchmark::State& state) {
    const int sourceWidth = static_cast<int>(state.range(0)), sourceHeight = static_cast<int>(state.range(1));
    const int width = static_cast<int>(state.range(2)), height = static_cast<int>(state.range(3));
    const PixelFormat format = state.range(4) != 0 ? PixelFormat::yuv420 : PixelFormat::bgra;
    const PixelBuffer source = PixelBuffer::allocate(sourceWidth, sourceHeight, format);
    for (int p = 0; p < source.planeCount(); ++p) {
        const int rows = p == 0 ? sourceHeight : (sourceHeight + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            std::fill_n(source.row(y, p), source.stride(p), static_cast<std::uint8_t>(y));
        }
    }
    VideoPixelScaler scaler(width, height);
    for (auto _ : state) {
        const PixelBuffer scaled = scaler.resize(source);
        if (scaled.isSameBuffer(source)) {
            state.SkipWithError("the scaler passed the picture through");
            break;
        }
        benchmark::DoNotOptimize(scaled.data());
    }
}
BENCHMARK(BM_Scale)
    ->ArgNames({"from_w", "from_h", "to_w", "to_h", "from_420"})
    ->Args({3024, 1964, 1662, 1080, 0})
    ->Args({3840, 2160, 1920, 1080, 0})
    ->Args({3024, 1964, 1662, 1080, 1})
    ->Args({3840, 2160, 1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

// Whether x264's own keyframes at scene cuts pay, on six hard cuts between
// unrelated pictures at the balanced size, with the command line and our
// settings: the rate and quality of the stream with the scene-cut threshold
// at x264's default and at 0 (what the encoder now uses), from libx264's own
// report.
void BM_SceneCutKeyframes(benchmark::State& state) {
    const bool sceneCuts = state.range(0) != 0;
    const std::string cut = ",trim=duration=1,setpts=PTS-STARTPTS";
    const std::string size = "s=" + std::to_string(balanced.width) + "x" + std::to_string(balanced.height);
    const std::string graph = "testsrc2=" + size + ":r=30:d=1[a];mandelbrot=" + size + ":r=30" + cut +
                              "[b];smptehdbars=" + size + ":r=30:d=1[c];cellauto=" + size + ":r=30" + cut +
                              "[d];testsrc2=" + size + ":r=30:d=1,hflip[e];life=" + size +
                              ":r=30:mold=10:ratio=0.1" + cut +
                              "[f];[a][b][c][d][e][f]concat=n=6:v=1,format=yuv420p";
    const std::string rate = std::to_string(balanced.bitrate);
    const std::string command =
        "ffmpeg -nostdin -hide_banner -nostats -v info -f lavfi -i '" + graph +
        "' -c:v libx264 -preset veryfast -tune zerolatency -profile:v main -b:v " + rate + " -maxrate " +
        rate + " -bufsize " + std::to_string(balanced.bitrate / 2) +
        " -g 60 -bf 0 -forced-idr 1 -threads 2 -thread_type slice -flags +psnr -sc_threshold " +
        (sceneCuts ? "40" : "0") + " -f null - 2>&1";
    std::string out;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("no command line");
            return;
        }
        out.clear();
        std::array<char, 512> chunk;
        while (const std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) {
            out.append(chunk.data(), n);
        }
        pclose(pipe);
    }
    const auto number = [&](const std::string& after) {
        const std::size_t at = out.rfind(after);
        return at == std::string::npos ? 0.0 : std::stod(out.substr(at + after.size()));
    };
    state.counters["keyframes"] = number("frame I:");
    state.counters["kbit_per_s"] = number("kb/s:");
    state.counters["psnr_db"] = number("Avg:");
}
BENCHMARK(BM_SceneCutKeyframes)
    ->ArgName("scene_cuts")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
