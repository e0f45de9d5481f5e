// What the video path spends on a captured 3024x1964 frame around the
// encoders, and what each of three changes saves:
//   1. the sharp picture is converted to 4:2:0 only where the screen changed
//      (DamagedPictureConverter), instead of whole with libswscale as the
//      encoder did with a BGRA picture;
//   2. the balanced picture is scaled from the sharp 4:2:0 picture instead
//      of from the BGRA capture;
//   3. the encoder reads a 4:2:0 picture's planes where they lie instead of
//      copying them into a frame of its own: the copy alone, and the CPU of
//      the whole encode with two encoders fed the same pictures side by side,
//      one taking the copy (libx264 copies each picture into frames of its
//      own either way, so this saving is the smallest);
// and the whole path of one frame through both streams, in CPU time of the
// process per frame against the 66.7 ms a 2-core machine has at 30 fps.
// The desktop is a page of small glyph-like marks with a window that
// scrolls; the window covers 6 % of the screen. A summary of the savings is
// printed at the end.
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/video/damaged_picture_converter.hpp"
#include "halvorine/core/video/h264_encoder.hpp"
#include "halvorine/core/video/video_pixel_scaler.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

using namespace halvorine;

namespace {

// Measured under the programs' malloc policy (a threshold above 32 MiB,
// as this file asked for before, is refused by glibc and changed nothing).
const bool mallocAsInThePrograms = MallocPolicy::useProgramsPolicy();

constexpr int captureWidth = 3024, captureHeight = 1964;
constexpr int balancedWidth = 1662, balancedHeight = 1080;
constexpr int distinctFrames = 8;
// 6 % of the screen: 30 % of its width by 20 % of its height.
const PixelRect window{captureWidth * 35 / 100, captureHeight * 40 / 100, captureWidth * 30 / 100,
                       captureHeight * 20 / 100};

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// The desktop with its window's content scrolled up eight rows a frame.
std::vector<PixelBuffer> makeCaptures() {
    std::vector<PixelBuffer> frames;
    for (int i = 0; i < distinctFrames; ++i) {
        PixelBuffer b = PixelBuffer::allocate(captureWidth, captureHeight);
        for (int y = 0; y < captureHeight; ++y) {
            std::uint8_t* row = b.row(y);
            const bool inWindowRows = y >= window.y && y < window.maxY();
            for (int x = 0; x < captureWidth; ++x) {
                const bool inWindow = inWindowRows && x >= window.x && x < window.maxX();
                const int scrolled = inWindow ? y + 8 * i : y;
                const std::uint32_t v =
                    hash(static_cast<std::uint32_t>(x / 3), static_cast<std::uint32_t>(scrolled / 3));
                const bool line = (scrolled / 3) % 6 < 4;
                const std::uint8_t ink = (line && (v & 3) == 0) ? 30 : 245;
                std::uint8_t* p = row + x * 4;
                p[0] = inWindow ? static_cast<std::uint8_t>(ink - 20) : ink;
                p[1] = ink;
                p[2] = inWindow ? ink : static_cast<std::uint8_t>(ink - 10);
                p[3] = 255;
            }
        }
        frames.push_back(b);
    }
    return frames;
}

const std::vector<PixelBuffer>& captures() {
    static const std::vector<PixelBuffer> frames = makeCaptures();
    return frames;
}

// The next frame copied into the capture buffer, as a grab writes it, so the
// work starts from memory in the same state each time.
void grab(const PixelBuffer& capture, int n) {
    const PixelBuffer& next = captures()[static_cast<std::size_t>(n % distinctFrames)];
    std::memcpy(capture.data(), next.data(), next.stride() * static_cast<std::size_t>(captureHeight));
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Milliseconds per frame by name, for the summary at the end.
struct Results {
    std::map<std::string, double> ms;
    ~Results() {
        const auto saving = [&](const char* what, const char* before, const char* after) {
            if (ms.count(before) != 0 && ms.count(after) != 0) {
                std::printf("  %-62s %7.2f ms -> %7.2f ms, saves %7.2f ms per frame\n", what, ms[before],
                            ms[after], ms[before] - ms[after]);
            }
        };
        std::printf("\nWhat each change saves on a 3024x1964 frame:\n");
        saving("1. sharp 4:2:0, 6 % damaged, against whole with libswscale", "sws whole", "converter 6 %");
        saving("   ... scattered over 60 rectangles", "sws whole", "converter 6 % scattered");
        saving("   ... all damaged", "sws whole", "converter whole");
        saving("2. balanced picture from the sharp 4:2:0, not from BGRA", "balanced from BGRA",
               "balanced from 4:2:0");
        if (ms.count("copy removed") != 0) {
            std::printf("  %-62s %7.2f ms per frame\n", "3. the copy the encoder no longer makes (sharp)",
                        ms["copy removed"]);
        }
        saving("   whole encode, input read in place, not copied (CPU, sharp)", "encode sharp copied",
               "encode sharp borrowed");
        saving("   ... balanced", "encode balanced copied", "encode balanced borrowed");
        saving("   whole path, both streams, 6 % damaged (CPU)", "path before", "path after");
    }
};
Results& results() {
    static Results r;
    return r;
}

// The conversion the encoder made of a BGRA picture at its own size: one
// libswscale pass, BT.709 limited range.
void BM_SharpWholeWithLibswscale(benchmark::State& state) {
    SwsContext* context =
        sws_getContext(captureWidth, captureHeight, AV_PIX_FMT_BGRA, captureWidth, captureHeight,
                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const PixelBuffer capture = PixelBuffer::allocate(captureWidth, captureHeight);
    const PixelBuffer target = PixelBuffer::allocate(captureWidth, captureHeight, PixelFormat::yuv420);
    std::uint8_t* const planes[] = {target.data(0), target.data(1), target.data(2)};
    const int strides[] = {static_cast<int>(target.stride(0)), static_cast<int>(target.stride(1)),
                           static_cast<int>(target.stride(2))};
    int n = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grab(capture, n++);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::uint8_t* const source[] = {capture.data()};
        const int sourceStride[] = {static_cast<int>(capture.stride())};
        sws_scale(context, source, sourceStride, 0, captureHeight, planes, strides);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    sws_freeContext(context);
    state.counters["ms_per_frame"] = total / n;
    results().ms["sws whole"] = total / n;
}
BENCHMARK(BM_SharpWholeWithLibswscale)->Unit(benchmark::kMillisecond)->Iterations(60);

enum class Damage { window, scattered, whole };

// The converter brought up to date frame by frame: the window's rectangle,
// the same area as 60 separate strips, or everything.
void BM_SharpConverter(benchmark::State& state, Damage damage, const char* name) {
    DamagedPictureConverter converter(captureWidth, captureHeight);
    const PixelBuffer capture = PixelBuffer::allocate(captureWidth, captureHeight);
    grab(capture, 0);
    converter.convert(capture); // the first picture is whole, as a capture's first frame is
    int n = 1;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grab(capture, n++);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        switch (damage) {
        case Damage::window:
            converter.addDamage(window);
            break;
        case Damage::scattered:
            // Strips of a few text lines each, spread over the screen.
            for (int i = 0; i < 60; ++i) {
                const int x = (i % 6) * captureWidth / 6 + 40;
                const int y = (i / 6) * captureHeight / 10 + 20;
                converter.addDamage({x, y, window.width / 6, window.height / 10});
            }
            break;
        case Damage::whole:
            converter.damageAll();
            break;
        }
        const PixelBuffer picture = converter.convert(capture);
        benchmark::DoNotOptimize(picture.data());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_frame"] = total / (n - 1);
    results().ms[name] = total / (n - 1);
}
BENCHMARK_CAPTURE(BM_SharpConverter, window_6_percent, Damage::window, "converter 6 %")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(BM_SharpConverter, scattered_6_percent, Damage::scattered, "converter 6 % scattered")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(BM_SharpConverter, whole, Damage::whole, "converter whole")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// The balanced picture from the BGRA capture, or from the sharp 4:2:0
// picture the sharp stream needs anyway.
void BM_BalancedPicture(benchmark::State& state, bool fromSharp, const char* name) {
    VideoPixelScaler scaler(balancedWidth, balancedHeight);
    DamagedPictureConverter converter(captureWidth, captureHeight);
    const PixelBuffer capture = PixelBuffer::allocate(captureWidth, captureHeight);
    int n = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grab(capture, n++);
        converter.addDamage(window);
        const PixelBuffer sharp = fromSharp ? converter.convert(capture) : capture;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const PixelBuffer balanced = scaler.resize(sharp);
        benchmark::DoNotOptimize(balanced.data());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_frame"] = total / n;
    results().ms[name] = total / n;
}
BENCHMARK_CAPTURE(BM_BalancedPicture, from_bgra, false, "balanced from BGRA")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);
BENCHMARK_CAPTURE(BM_BalancedPicture, from_sharp_420, true, "balanced from 4:2:0")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// The copy the encoder no longer makes: a sharp 4:2:0 picture's three planes
// into a frame of its own, row by row, as it copied a picture it could not
// read in place.
void BM_EncoderCopyOfA420Picture(benchmark::State& state) {
    DamagedPictureConverter converter(captureWidth, captureHeight);
    const PixelBuffer capture = PixelBuffer::allocate(captureWidth, captureHeight);
    grab(capture, 0);
    const PixelBuffer picture = converter.convert(capture);
    const PixelBuffer frame = PixelBuffer::allocate(captureWidth, captureHeight, PixelFormat::yuv420);
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? captureHeight : (captureHeight + 1) / 2;
            const auto bytes = static_cast<std::size_t>(p == 0 ? captureWidth : (captureWidth + 1) / 2);
            for (int y = 0; y < rows; ++y) {
                std::memcpy(frame.row(y, p), picture.row(y, p), bytes);
            }
        }
        benchmark::DoNotOptimize(frame.data());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    state.counters["ms_per_frame"] = total / n;
    results().ms["copy removed"] = total / n;
}
BENCHMARK(BM_EncoderCopyOfA420Picture)->Unit(benchmark::kMillisecond)->Iterations(100);

// Waits for the reports of one encoder.
struct Reports {
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    void attach(H264Encoder& encoder) {
        encoder.onFrame = [this](VideoFrame) { finish(); };
        encoder.onDrop = [this] { finish(); };
        encoder.onError = [this](const CodecError&) { finish(); };
    }
    void finish() {
        const std::lock_guard lock(mutex);
        ++finished;
        done.notify_all();
    }
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished >= count; });
    }
};

// Two encoders of one stream fed the same 4:2:0 pictures in turn, one frame
// at a time. A picture of an odd side whose edges are repeated is read where
// it lies; without them it is copied, as a foreign picture is. One column and
// row less than the stream's size keep the work otherwise the same.
void BM_EncoderInput(benchmark::State& state, bool sharp, const char* name) {
    const int width = (sharp ? captureWidth : balancedWidth) - 1;
    const int height = (sharp ? captureHeight : balancedHeight) - 1;
    const int bitrate = sharp ? 18'000'000 : 6'000'000;
    VideoPixelScaler scaler(width, height);
    std::vector<PixelBuffer> borrowed;
    std::vector<PixelBuffer> copied;
    for (const PixelBuffer& capture : captures()) {
        const PixelBuffer picture = scaler.resize(capture);
        PixelBuffer a = PixelBuffer::allocate(width, height, PixelFormat::yuv420);
        PixelBuffer b = PixelBuffer::allocate(width, height, PixelFormat::yuv420);
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < (p == 0 ? height + 1 : (height + 1) / 2); ++y) {
                std::memcpy(a.row(y, p), picture.row(y, p), picture.stride(p));
                std::memcpy(b.row(y, p), picture.row(y, p), picture.stride(p));
            }
        }
        a.repeatEdges();
        borrowed.push_back(a);
        copied.push_back(b);
    }
    H264Encoder reading(width, height, bitrate, sharp);
    H264Encoder copying(width, height, bitrate, sharp);
    Reports readingReports;
    Reports copyingReports;
    readingReports.attach(reading);
    copyingReports.attach(copying);
    int n = 0;
    double readingCpu = 0, copyingCpu = 0;
    for (auto _ : state) {
        const auto at = std::chrono::microseconds(n * 33'333);
        const std::size_t i = static_cast<std::size_t>(n % distinctFrames);
        double start = cpuMs();
        copying.encode(copied[i], at, false);
        copyingReports.waitFor(n + 1);
        copyingCpu += cpuMs() - start;
        start = cpuMs();
        reading.encode(borrowed[i], at, false);
        readingReports.waitFor(n + 1);
        readingCpu += cpuMs() - start;
        ++n;
    }
    reading.stop();
    copying.stop();
    state.counters["copied_cpu_ms"] = copyingCpu / n;
    state.counters["borrowed_cpu_ms"] = readingCpu / n;
    results().ms[std::string(name) + " copied"] = copyingCpu / n;
    results().ms[std::string(name) + " borrowed"] = readingCpu / n;
}
BENCHMARK_CAPTURE(BM_EncoderInput, sharp, true, "encode sharp")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EncoderInput, balanced, false, "encode balanced")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(150)
    ->UseRealTime();

// One frame through both streams until both encoders have reported. Before:
// the sharp encoder converts the BGRA capture itself and the balanced
// picture is scaled from the capture. After: the converter brings the sharp
// picture up to date where the window changed, and the balanced picture is
// scaled from it. CPU of the whole process per frame.
void BM_CapturePath(benchmark::State& state, bool after, const char* name) {
    VideoPixelScaler scaler(balancedWidth, balancedHeight);
    DamagedPictureConverter converter(captureWidth, captureHeight);
    H264Encoder sharp(captureWidth, captureHeight, 18'000'000, true);
    H264Encoder balanced(balancedWidth, balancedHeight, 6'000'000, false);
    Reports sharpReports;
    Reports balancedReports;
    sharpReports.attach(sharp);
    balancedReports.attach(balanced);
    const PixelBuffer capture = PixelBuffer::allocate(captureWidth, captureHeight);
    int n = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        grab(capture, n);
        state.ResumeTiming();
        const double start = cpuMs();
        const auto at = std::chrono::microseconds(n * 33'333);
        if (after) {
            converter.addDamage(window);
            const PixelBuffer picture = converter.convert(capture);
            sharp.encode(picture, at, false);
            balanced.encode(scaler.resize(picture), at, false);
        } else {
            sharp.encode(capture, at, false);
            balanced.encode(scaler.resize(capture), at, false);
        }
        ++n;
        sharpReports.waitFor(n);
        balancedReports.waitFor(n);
        cpu += cpuMs() - start;
    }
    sharp.stop();
    balanced.stop();
    state.counters["cpu_ms_per_frame"] = cpu / n;
    results().ms[name] = cpu / n;
}
BENCHMARK_CAPTURE(BM_CapturePath, before, false, "path before")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(90)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CapturePath, after, true, "path after")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(90)
    ->UseRealTime();

} // namespace
