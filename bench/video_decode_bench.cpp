// Software decode cost on the phone's path, at the balanced, sharp and 4K
// sizes, one decoder, pictures as the host sends them, beside the ffmpeg
// command line decoding the same stream with as many slice threads as our
// decoder takes.
//
// Both are pinned to the same cores (at most four, the most our decoder
// uses) and compared by CPU time per frame; the command line's figure is
// its whole run less a run that only reads and splits the stream. Ours runs
// twice, each time in a fresh process: under the malloc policy the programs
// set at their start, and under glibc's default.
#include "bench_support.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/phone/frame_decoder.hpp"
#include "halvorine/core/video/h264_encoder.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <string>
#include <vector>

using namespace halvorine;

namespace {

constexpr int frameCount = 30;
constexpr int passes = 10;

// A desktop-like stream: a fixed textured page with a band that scrolls.
std::vector<VideoFrame> encodeStream(int width, int height) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoFrame> frames;
    H264Encoder encoder(width, height, width > 2000 ? 18'000'000 : 6'000'000, width > 2000);
    encoder.onFrame = [&](VideoFrame frame) {
        std::lock_guard guard(mutex);
        frames.push_back(std::move(frame));
        changed.notify_all();
    };
    encoder.onDrop = [] { std::abort(); };
    encoder.onError = [](const CodecError&) { std::abort(); };
    PixelBuffer picture = PixelBuffer::allocate(width, height);
    for (int i = 0; i < frameCount; ++i) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = picture.row(y);
            const int source = (y > height / 3 && y < height * 2 / 3) ? y + 6 * i : y;
            for (int x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint8_t>(((x / 4) * 37 ^ (source / 4) * 91) & 0xFF);
                row[x * 4] = v;
                row[x * 4 + 1] = static_cast<std::uint8_t>(255 - v);
                row[x * 4 + 2] = static_cast<std::uint8_t>(v / 2 + 64);
                row[x * 4 + 3] = 255;
            }
        }
        encoder.encode(picture, std::chrono::microseconds(i * 33'333), false);
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return frames.size() == static_cast<std::size_t>(i) + 1; });
    }
    encoder.stop();
    return frames;
}

// The stream played `passes` times over, as an H.264 elementary stream for
// the command line (which cannot loop one): each keyframe behind the
// parameter sets, every NAL unit behind a start code.
void writeAnnexB(const std::vector<VideoFrame>& frames, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (int pass = 0; pass < passes; ++pass) {
        const auto unit = [&out](ByteView nal) {
            static constexpr char startCode[] = {0, 0, 0, 1};
            out.write(startCode, 4);
            out.write(reinterpret_cast<const char*>(nal.data()), static_cast<std::streamsize>(nal.size()));
        };
        for (const VideoFrame& frame : frames) {
            if (frame.isKeyframe) {
                for (const SharedBytes& set : frame.parameterSets) {
                    unit(set);
                }
            }
            for (std::size_t at = 0; at + 4 <= frame.avcc.size();) {
                const std::size_t length = be::read32(frame.avcc, at);
                unit(frame.avcc.view().subspan(at + 4, length));
                at += 4 + length;
            }
        }
    }
}

std::string streamFile(int width, int height) {
    return "/dev/shm/halvorine-decode-" + std::to_string(::getpid()) + "-" + std::to_string(width) + "x" +
           std::to_string(height) + ".h264";
}

// In the calling process, pinned to `cores`: CPU and wall milliseconds per
// decoded frame, over the stream played `passes` times. `file`, when given,
// gets the stream for the command line.
std::vector<double> decode(int width, int height, const std::vector<int>& cores, const std::string& file) {
    bench::pin({0}, cores);
    const std::vector<VideoFrame> frames = encodeStream(width, height);
    if (!file.empty()) {
        writeAnnexB(frames, file);
    }
    FrameDecoder decoder;
    for (const VideoFrame& frame : frames) {
        benchmark::DoNotOptimize(decoder.decode(frame));
    }
    const double cpuStart = bench::processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        for (const VideoFrame& frame : frames) {
            benchmark::DoNotOptimize(decoder.decode(frame));
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double decoded = frameCount * passes;
    return {(bench::processCpuSeconds() - cpuStart) * 1000 / decoded, wall * 1000 / decoded};
}

// The command line on the same stream and cores, with one slice thread per
// core: CPU milliseconds per frame, 0 when it failed.
double commandLineMsPerFrame(const std::string& file, const std::vector<int>& cores) {
    std::string list;
    for (int cpu : cores) {
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    }
    const std::string run = "exec taskset -c " + list + " ffmpeg -nostdin -hide_banner -nostats -threads " +
                            std::to_string(cores.size()) + " -thread_type slice -f h264 -i " + file;
    const bench::ProgramRun whole = bench::finish(bench::spawn(run + " -f null -"));
    const bench::ProgramRun reading = bench::finish(bench::spawn(run + " -c copy -f null -"));
    if (whole.status != 0 || reading.status != 0) {
        return 0;
    }
    return (whole.cpuSeconds - reading.cpuSeconds) * 1000 / (frameCount * passes);
}

void BM_Decode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // Up to four cores, as many as our decoder takes threads, for both sides.
    const std::vector<int> cores = bench::allowedCores(4);
    const std::string file = streamFile(width, height);
    std::vector<double> programs;
    std::vector<double> glibc;
    double theirs = 0;
    for (auto _ : state) {
        programs = bench::inChild(bench::Malloc::programs, MallocPolicy::useProgramsPolicy,
                                  [&] { return decode(width, height, cores, file); });
        glibc = bench::inChild(bench::Malloc::glibcDefault, MallocPolicy::useProgramsPolicy,
                               [&] { return decode(width, height, cores, {}); });
        theirs = commandLineMsPerFrame(file, cores);
    }
    std::remove(file.c_str());
    if (programs.size() != 2 || glibc.size() != 2 || theirs <= 0) {
        state.SkipWithError("a measurement failed");
        return;
    }
    state.counters["threads"] = static_cast<double>(cores.size());
    state.counters["cpu_ms_per_frame"] = programs[0];
    state.counters["wall_ms_per_frame"] = programs[1];
    state.counters["cli_cpu_ms_per_frame"] = theirs;
    state.counters["cpu_to_cli"] = programs[0] / theirs;
    state.counters["default_cpu_ms_per_frame"] = glibc[0];
    state.counters["default_cpu_to_cli"] = glibc[0] / theirs;
}
BENCHMARK(BM_Decode)
    ->Args({1662, 1080})
    ->Args({3024, 1964})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
