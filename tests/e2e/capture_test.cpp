// The capture as the host runs it, on an X server of the test's own: the X11
// capture and pointer source, the H.264 encoders and the controller on
// threads of their own, with the phone's decoder reading what comes out and
// a client of the test drawing the desktop and moving the pointer.
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/phone/frame_decoder.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/engine/capture/capture_controller.hpp"
#include "halvorine/engine/capture/h264_video_encoder.hpp"
#include "halvorine/platform/x11_display_capture.hpp"
#include "halvorine/platform/xfixes_cursor_source.hpp"
#include "test_services.hpp"
#include "x11_drawing_client.hpp"
#include "x11_test_helpers.hpp"
#include "xvfb.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

constexpr int width = 1280;
constexpr int height = 800;
const DisplayInfo display{.id = 1, .name = "Test", .bounds = {0, 0, width, height}, .primary = true};

// The pointer: one colour no part of the desktop comes near.
constexpr int pointerWidth = 12, pointerHeight = 18, hotX = 3, hotY = 5;
constexpr std::uint32_t pointerRgb = 0xff00ff;

struct Rgb {
    int r, g, b;
};

Rgb rgbOf(std::uint32_t rgb) {
    return {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xff), static_cast<int>(rgb & 0xff)};
}

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// A desktop: soft gradients and a wave pattern, with a page of small dark
// glyph-like marks in rows on the left, in muted colours far from the
// pointer's.
PixelBuffer desktopPicture() {
    PixelBuffer picture = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.row(y);
        for (int x = 0; x < width; ++x) {
            int r = 60 + 100 * x / width;
            int g = 70 + 110 * y / height;
            int b = 110 + static_cast<int>(40 * std::sin(x / 37.0) * std::cos(y / 23.0));
            const bool page = x >= 40 && x < 560 && y >= 40 && y < 760;
            if (page) {
                const bool line = (y / 3) % 6 < 4;
                const bool ink =
                    line &&
                    (hash(static_cast<std::uint32_t>(x / 3), static_cast<std::uint32_t>(y / 3)) & 3) == 0;
                r = g = b = ink ? 40 : 230;
            }
            std::uint8_t* p = row + 4 * x;
            p[0] = static_cast<std::uint8_t>(b);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(r);
            p[3] = 255;
        }
    }
    return picture;
}

Rgb at(const PixelBuffer& bgra, int x, int y) {
    const std::uint8_t* p = bgra.row(y) + 4 * x;
    return {p[2], p[1], p[0]};
}

void paint(const PixelBuffer& bgra, const PixelRect& rect, Rgb colour) {
    const PixelRect inside = rect.clipped({0, 0, bgra.width(), bgra.height()});
    for (int y = inside.y; y < inside.maxY(); ++y) {
        for (int x = inside.x; x < inside.maxX(); ++x) {
            std::uint8_t* p = bgra.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(colour.b);
            p[1] = static_cast<std::uint8_t>(colour.g);
            p[2] = static_cast<std::uint8_t>(colour.r);
        }
    }
}

PixelBuffer copyOf(const PixelBuffer& bgra) {
    PixelBuffer copy = PixelBuffer::allocate(bgra.width(), bgra.height());
    for (int y = 0; y < bgra.height(); ++y) {
        std::copy_n(bgra.row(y), 4 * bgra.width(), copy.row(y));
    }
    return copy;
}

// BT.709 limited range, as the stream is tagged: what a decoded 4:2:0
// picture should hold for a BGRA one, its chroma from each 2x2 block's mean.
double lumaOf(double r, double g, double b) {
    return 16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255;
}

// Peak signal-to-noise ratio of a decoded picture against the BGRA picture
// it should show, over all three planes' samples.
double psnr(const PixelBuffer& decoded, const PixelBuffer& expected) {
    double squares = 0;
    std::size_t samples = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const Rgb c = at(expected, x, y);
            const double d = decoded.row(y, 0)[x] - lumaOf(c.r, c.g, c.b);
            squares += d * d;
            ++samples;
        }
    }
    for (int y = 0; y + 1 < expected.height(); y += 2) {
        for (int x = 0; x + 1 < expected.width(); x += 2) {
            double r = 0, g = 0, b = 0;
            for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                const Rgb c = at(expected, x + dx, y + dy);
                r += c.r / 4.0;
                g += c.g / 4.0;
                b += c.b / 4.0;
            }
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            const double cb = 128 + (b - luma) / 1.8556 * 224 / 255;
            const double cr = 128 + (r - luma) / 1.5748 * 224 / 255;
            const double du = decoded.row(y / 2, 1)[x / 2] - cb;
            const double dv = decoded.row(y / 2, 2)[x / 2] - cr;
            squares += du * du + dv * dv;
            samples += 2;
        }
    }
    const double mse = squares / static_cast<double>(samples);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The colour of a decoded picture at a pixel, back in RGB.
Rgb decodedAt(const PixelBuffer& picture, int x, int y) {
    const double luma = (picture.row(y, 0)[x] - 16) * 255.0 / 219;
    const double cb = (picture.row(y / 2, 1)[x / 2] - 128) * 255.0 / 224;
    const double cr = (picture.row(y / 2, 2)[x / 2] - 128) * 255.0 / 224;
    const double r = luma + 1.5748 * cr;
    const double b = luma + 1.8556 * cb;
    const double g = (luma - 0.2126 * r - 0.0722 * b) / 0.7152;
    return {static_cast<int>(std::lround(r)), static_cast<int>(std::lround(g)),
            static_cast<int>(std::lround(b))};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The X11 capture with a window onto its frames: the newest one, as the
// capture handed it to the controller.
class TappedCaptures : public DisplayCaptureFactory {
  public:
    explicit TappedCaptures(std::string display) : real_({.display = std::move(display)}) {}

    std::unique_ptr<DisplayCapture> create() override {
        return std::make_unique<Tapped>(*this, real_.create());
    }

    // A copy of the newest captured frame, and how many came.
    std::pair<PixelBuffer, int> newest() {
        std::lock_guard lock(mutex_);
        return {latest_ ? copyOf(latest_) : PixelBuffer(), count_};
    }

  private:
    class Tapped : public DisplayCapture {
      public:
        Tapped(TappedCaptures& owner, std::unique_ptr<DisplayCapture> real)
            : owner_(owner), real_(std::move(real)) {}
        void start(const DisplayInfo& shown, bool showsPointer, OnFrame onFrame, OnStop onStop) override {
            real_->start(
                shown, showsPointer,
                [this, onFrame = std::move(onFrame)](CapturedFrame frame) {
                    {
                        std::lock_guard lock(owner_.mutex_);
                        if (!owner_.latest_) {
                            owner_.latest_ =
                                PixelBuffer::allocate(frame.pixels.width(), frame.pixels.height());
                        }
                        for (int y = 0; y < frame.pixels.height(); ++y) {
                            std::copy_n(frame.pixels.row(y), 4 * frame.pixels.width(), owner_.latest_.row(y));
                        }
                        ++owner_.count_;
                    }
                    onFrame(std::move(frame));
                },
                std::move(onStop));
        }
        void setShowsPointer(bool showsPointer) override { real_->setShowsPointer(showsPointer); }
        void stop() override { real_->stop(); }

      private:
        TappedCaptures& owner_;
        std::unique_ptr<DisplayCapture> real_;
    };

    X11DisplayCaptureFactory real_;
    std::mutex mutex_;
    PixelBuffer latest_;
    int count_ = 0;
};

// The encoded frames of each quality, in order, decoded on the test's thread
// by a phone's decoder of its own.
class Receiver {
  public:
    CaptureController::OnFrame onFrame() {
        return [this](VideoQuality quality, VideoFrame frame, CaptureController::Completion done) {
            {
                std::lock_guard lock(mutex_);
                arrived_[quality].push_back(std::move(frame));
                ++counts_[quality];
            }
            done();
        };
    }

    int count(VideoQuality quality) {
        std::lock_guard lock(mutex_);
        return counts_[quality];
    }

    // Decodes what has come; the newest picture of `quality`, none before
    // its first frame. A frame the decoder refuses fails the test.
    std::optional<PixelBuffer> newest(VideoQuality quality) {
        std::vector<VideoFrame> frames;
        {
            std::lock_guard lock(mutex_);
            frames.swap(arrived_[quality]);
        }
        for (const VideoFrame& frame : frames) {
            EXPECT_NO_THROW({
                if (auto picture = decoders_[quality].decode(frame)) {
                    pictures_[quality] = *picture;
                }
            });
        }
        const auto found = pictures_.find(quality);
        return found == pictures_.end() ? std::nullopt : std::optional(found->second);
    }

    // Waits until `quality` has a frame past `seen` and decodes everything.
    std::optional<PixelBuffer> next(VideoQuality quality, int seen) {
        if (!waitUntil([&] { return count(quality) > seen; })) {
            return std::nullopt;
        }
        return newest(quality);
    }

    // Waits until no frame of any quality has come for `quiet`.
    void settle(std::chrono::milliseconds quiet = 500ms) {
        for (;;) {
            const int before = count(VideoQuality::balanced) + count(VideoQuality::sharp);
            std::this_thread::sleep_for(quiet);
            if (count(VideoQuality::balanced) + count(VideoQuality::sharp) == before) {
                return;
            }
        }
    }

  private:
    std::mutex mutex_;
    std::map<VideoQuality, std::vector<VideoFrame>> arrived_;
    std::map<VideoQuality, int> counts_;
    std::map<VideoQuality, FrameDecoder> decoders_;
    std::map<VideoQuality, PixelBuffer> pictures_;
};

// One X server drawn on by the test, captured by a controller on queues of
// its own.
class CaptureE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server_.display().empty());
        client_.emplace(server_.display());
        ASSERT_TRUE(client_->connected());
        client_->setBackgroundPicture(client_->root(), picture_);
        client_->setRootPointer(pointerWidth, pointerHeight, pointerRgb, hotX, hotY);
        captures_ = std::make_shared<TappedCaptures>(server_.display());
        controller_ = std::make_unique<CaptureController>(
            CaptureServices{
                captures_, std::make_shared<H264VideoEncoderFactory>(),
                std::make_shared<XFixesCursorSource>(XFixesCursorSource::Options{server_.display()}),
                nullptr},
            CaptureQueues{owner_, std::make_shared<ThreadExecutor>("e2e-capture"),
                          std::make_shared<ThreadExecutor>("e2e-audio")});
        controller_->onFrame = receiver_.onFrame();
        controller_->onError = [this](const std::string& text) {
            std::lock_guard lock(errorsMutex_);
            errors_.push_back(text);
        };
    }

    void TearDown() override {
        if (controller_) {
            std::promise<void> stopped;
            owner_->post([&] { controller_->stop([&] { stopped.set_value(); }); });
            stopped.get_future().wait();
            std::lock_guard lock(errorsMutex_);
            EXPECT_EQ(errors_, std::vector<std::string>{});
        }
    }

    void start(double pointerScale) {
        std::promise<std::exception_ptr> started;
        owner_->post([&] {
            controller_->start(display, {VideoQuality::balanced, VideoQuality::sharp}, pointerScale,
                               [&](std::exception_ptr error) { started.set_value(error); });
        });
        ASSERT_EQ(started.get_future().get(), nullptr);
    }

    void movePointerTo(int x, int y) { ASSERT_TRUE(movePointer(server_.display(), PointerMove::warp, x, y)); }

    Xvfb server_{std::to_string(width) + "x" + std::to_string(height) + "x24"};
    PixelBuffer picture_ = desktopPicture();
    std::optional<DrawingClient> client_;
    std::shared_ptr<TappedCaptures> captures_;
    std::shared_ptr<ThreadExecutor> owner_ = std::make_shared<ThreadExecutor>("e2e-owner");
    Receiver receiver_;
    std::unique_ptr<CaptureController> controller_;
    std::mutex errorsMutex_;
    std::vector<std::string> errors_;
};

// The pointer as the capture draws it at its natural size.
PixelRect naturalPointer(int x, int y) {
    return {x - hotX, y - hotY, pointerWidth, pointerHeight};
}

// What the picture should show: the desktop, our window black, the pointer
// on top (the capture blends it in after blacking out).
PixelBuffer expectedScreen(const PixelBuffer& desktop, const PixelRect& ourWindow, const PixelRect& pointer) {
    PixelBuffer expected = copyOf(desktop);
    paint(expected, ourWindow, {0, 0, 0});
    paint(expected, pointer, rgbOf(pointerRgb));
    return expected;
}

// Points well inside a rectangle, away from edges that chroma subsampling
// and the encoder blur: its centre and points near its corners.
std::vector<std::pair<int, int>> insidePoints(const PixelRect& r, int inset) {
    return {{r.x + r.width / 2, r.y + r.height / 2},
            {r.x + inset, r.y + inset},
            {r.maxX() - 1 - inset, r.y + inset},
            {r.x + inset, r.maxY() - 1 - inset},
            {r.maxX() - 1 - inset, r.maxY() - 1 - inset}};
}

// The pointer shows inside `rect` and nowhere just outside it.
void expectPointerAt(const PixelBuffer& picture, const PixelRect& rect) {
    for (const auto& [x, y] : insidePoints(rect, 3)) {
        EXPECT_TRUE(near(decodedAt(picture, x, y), rgbOf(pointerRgb), 48))
            << "no pointer at (" << x << ", " << y << "): " << describe(decodedAt(picture, x, y));
    }
    const PixelRect around{rect.x - 4, rect.y - 4, rect.width + 8, rect.height + 8};
    const auto outside = insidePoints(around, 0);
    // The first is the centre, which is the pointer's.
    for (auto point = outside.begin() + 1; point != outside.end(); ++point) {
        const auto [x, y] = *point;
        EXPECT_FALSE(near(decodedAt(picture, x, y), rgbOf(pointerRgb), 96))
            << "pointer past its place at (" << x << ", " << y << ")";
    }
}

TEST_F(CaptureE2E, TheDrawnDesktopComesOutOfTheEncoderWithOurWindowBlack) {
    // One of our windows in bright yellow, over the page and the gradient.
    const PixelRect ourWindow{420, 300, 360, 220};
    const auto window = client_->createWindow(client_->root(), ourWindow, 0xffff40);
    client_->setProperty(window, x11CaptureExclusionProperty, true);
    client_->map(window);
    const int pointerX = 1000, pointerY = 600;
    movePointerTo(pointerX, pointerY);

    start(1.0);
    ASSERT_TRUE(receiver_.next(VideoQuality::sharp, 0));
    receiver_.settle();
    const auto sharp = receiver_.newest(VideoQuality::sharp);
    const auto balanced = receiver_.newest(VideoQuality::balanced);
    ASSERT_TRUE(sharp && balanced);

    ASSERT_EQ(sharp->width(), width);
    ASSERT_EQ(sharp->height(), height);
    const PixelBuffer expected = expectedScreen(picture_, ourWindow, naturalPointer(pointerX, pointerY));
    EXPECT_GE(psnr(*sharp, expected), 35.0);

    // Balanced is scaled down: our window, scaled, is black there too.
    const VideoDimensions small = dimensions(VideoQuality::balanced, width, height);
    ASSERT_EQ(balanced->width(), small.width);
    ASSERT_EQ(balanced->height(), small.height);
    const double sx = double(small.width) / width, sy = double(small.height) / height;
    const PixelRect scaledWindow{static_cast<int>(ourWindow.x * sx), static_cast<int>(ourWindow.y * sy),
                                 static_cast<int>(ourWindow.width * sx),
                                 static_cast<int>(ourWindow.height * sy)};
    for (const auto& [picture, rect] : {std::pair{*sharp, ourWindow}, std::pair{*balanced, scaledWindow}}) {
        for (const auto& [x, y] : insidePoints(rect, 6)) {
            EXPECT_TRUE(near(decodedAt(picture, x, y), {0, 0, 0}, 12))
                << "at (" << x << ", " << y << ") of " << picture.width() << "x" << picture.height() << ": "
                << describe(decodedAt(picture, x, y));
        }
    }
}

TEST_F(CaptureE2E, AStillScreenEncodesNothingAndAMovedPointerIsSeenAtItsNaturalSize) {
    movePointerTo(900, 200);
    start(1.0);
    ASSERT_TRUE(receiver_.next(VideoQuality::sharp, 0));
    receiver_.settle();

    const int balancedBefore = receiver_.count(VideoQuality::balanced);
    const int sharpBefore = receiver_.count(VideoQuality::sharp);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(receiver_.count(VideoQuality::balanced), balancedBefore) << "a still screen was encoded";
    EXPECT_EQ(receiver_.count(VideoQuality::sharp), sharpBefore) << "a still screen was encoded";

    // Each move is a new picture with the pointer where it went, and the
    // desktop again where it was.
    for (const auto& [x, y] : {std::pair{700, 400}, {1100, 650}, {300, 120}}) {
        SCOPED_TRACE("pointer at " + std::to_string(x) + ", " + std::to_string(y));
        const int seen = receiver_.count(VideoQuality::sharp);
        movePointerTo(x, y);
        receiver_.settle(200ms);
        const auto picture = receiver_.next(VideoQuality::sharp, seen);
        ASSERT_TRUE(picture);
        const PixelRect now = naturalPointer(x, y);
        expectPointerAt(*picture, now);
        EXPECT_GE(psnr(*picture, expectedScreen(picture_, {}, now)), 35.0) << "the old pointer stayed";
    }
}

TEST_F(CaptureE2E, AboveScaleOneTheCaptureLeavesThePointerOutAndTheRendererDrawsItEnlarged) {
    const int x = 640, y = 420;
    movePointerTo(x, y);
    start(2.0);
    ASSERT_TRUE(receiver_.next(VideoQuality::sharp, 0));
    receiver_.settle();

    // Exactly the desktop where the pointer is: the capture drew nothing.
    const auto [captured, frames] = captures_->newest();
    ASSERT_GT(frames, 0);
    const PixelRect natural = naturalPointer(x, y);
    for (int py = natural.y; py < natural.maxY(); ++py) {
        for (int px = natural.x; px < natural.maxX(); ++px) {
            const Rgb got = at(captured, px, py);
            const Rgb want = at(picture_, px, py);
            ASSERT_TRUE(near(got, want, 0)) << "the capture drew the pointer at (" << px << ", " << py << ")";
        }
    }

    // The enlarged pointer's hot spot lies on the pointer: its top-left
    // corner is the hot spot twice as far up and left.
    const PixelRect enlarged{x - 2 * hotX, y - 2 * hotY, 2 * pointerWidth, 2 * pointerHeight};
    const auto picture = receiver_.newest(VideoQuality::sharp);
    ASSERT_TRUE(picture);
    expectPointerAt(*picture, enlarged);
    EXPECT_GE(psnr(*picture, expectedScreen(picture_, {}, enlarged)), 35.0);
}

} // namespace
} // namespace halvorine
