// How long a change of the screen takes to leave the host, and to become a
// picture on a phone: the host controller on the real capture (X11 through
// XShm and XDamage), real libx264 encoders and its TLS session listener on
// loopback, with phones of the Core's phone half in the same process. A
// client of our own repaints part of the screen with a photo-like picture,
// then writes a number into a strip of black and white squares at the foot
// of the screen; the phone reads it back from each picture it decodes.
//
// BM_HostLatency/0 (balanced) and /1 (sharp): one phone, the screen changing
// 15 times a second, so every change is captured, encoded and sent alone.
//   e2e_p50/p90/p99_ms   the number written on the screen → the phone's
//                        first decoded picture that shows it
//   host_p50/p90/p99_ms  the number written → last byte of the frame that
//                        shows it written to the phone's socket
//   encode_p50/p99_ms    the encoder alone, submission to access unit
//   overhead_p50/p99_ms  what the host adds to the encode: capture delivered
//                        → last byte written, less that frame's encode
//   captured_e2e_p50/p99_ms  capture delivered → the phone's decoded
//                        picture, the figure this bench gave before it read
//                        the screen back
//   marks                changes the phone saw, of 150
// and where each picture's time went, as p50/p99 of its stages (ms):
//   stage_convert        capture delivered → submitted to the encoder (the
//                        colour conversion, the scaler, a wait for a slot)
//   stage_encode         the encoder itself
//   stage_hand_off       encoded → the session's send (the engine thread's
//                        hop, a picture waiting behind another)
//   stage_send           the send → the packed frame whole at the phone
//                        (the socket's queue, TLS, loopback, the phone's
//                        read; the write's completion can come after the
//                        phone has it, so the two are not told apart)
//   stage_decode         whole at the phone → decoded (its queue included)
// and of the pictures in the tail (captured_e2e at or above its p90):
//   tail_keyframes       how many of them are keyframes, of tail_pictures
//   tail_<stage>_ms      their mean time in each stage
//   delta_e2e_p99_ms     captured_e2e p99 of the pictures that are not
//                        keyframes; keyframe_e2e_p50_ms that of keyframes
//   keyframe_kB, delta_kB  their median size
// With HALVORINE_BENCH_PICTURES=1 it prints the tail's pictures one by one
// to standard error.
// BM_StalledPhone: two phones at 30 changes a second; one stops reading its
// socket for 12 s (it still sends its pings) while the other goes on, four
// times over, the stalled one connecting afresh each time.
//   other_fps          pictures a second the reading phone decoded meanwhile
//   stalled_frames     pictures the stalled phones decoded once stalled
//   heap_start/end_MiB what the process holds from malloc after the first
//                      stall and after the last
//   rss_start/end_MiB  its resident memory then
//
// Needs an X server: run it as `scripts/test-services bench/bench_host_latency`
// from the build folder (a 1920 × 1080 Xvfb), or on a desktop with DISPLAY
// set, where it paints over whatever is on screen.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/pairing/session_authentication.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/phone/frame_decoder.hpp"
#include "halvorine/core/session/session_challenge.hpp"
#include "halvorine/core/testing/pairing_fixtures.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/video_binary.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/core/wire/video_chunk_assembler.hpp"
#include "halvorine/core/wire/video_chunks.hpp"
#include "halvorine/engine/capture/h264_video_encoder.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/engine/listen/tls_session_listener.hpp"
#include "halvorine/engine/testing/fake_host_services.hpp"
#include "halvorine/platform/x11_display_capture.hpp"
#include "halvorine/platform/xfixes_cursor_source.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

using namespace halvorine;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// As the programs do: per-frame buffers would otherwise come fresh from
// mmap each time, and touching new pages costs more than encoding; kept
// pages also make the resident memory a measure of what is held, not of
// what was handed back.
const bool mallocKeepsPages = MallocPolicy::useProgramsPolicy();

// Times noted by several threads.
class Times {
  public:
    void add(Clock::time_point at = Clock::now()) {
        std::lock_guard lock(mutex_);
        times_.push_back(at);
    }
    std::vector<Clock::time_point> all() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return times_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> times_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return std::nan("");
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the program holds from malloc now. Resident memory also counts
// pages of the heap touched for the first time, long after they were
// handed out, so it creeps up where nothing is held longer.
double allocatedMiB() {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// ---- the screen

// A number from 0 to 255 written as 16 squares in a row: its 8 bits, then
// the same bits inverted, so a square the encoder smeared, or a picture
// caught between two numbers, reads as no number rather than a wrong one.
struct Mark {
    static constexpr int bits = 8;
    static constexpr int squares = 2 * bits;
    // In screen pixels: large enough to survive the balanced stream's
    // scaling and the encoder.
    static constexpr int square = 32;

    static bool white(int value, int i) {
        const bool bit = ((value >> (i % bits)) & 1) != 0;
        return i < bits ? bit : !bit;
    }

    // The number in a decoded picture of a screen `screenWidth` ×
    // `screenHeight` pixels with the strip at its foot; none when the
    // squares do not agree.
    static std::optional<int> read(const PixelBuffer& picture, int screenWidth, int screenHeight) {
        if (picture.format() != PixelFormat::yuv420 || screenWidth <= 0 || screenHeight <= 0) {
            return std::nullopt;
        }
        const double sx = static_cast<double>(picture.width()) / screenWidth;
        const double sy = static_cast<double>(picture.height()) / screenHeight;
        const int y = static_cast<int>((screenHeight - square / 2) * sy);
        std::array<bool, squares> seen{};
        for (int i = 0; i < squares; ++i) {
            const int x = static_cast<int>((i * square + square / 2) * sx);
            if (x >= picture.width() || y >= picture.height()) {
                return std::nullopt;
            }
            seen[static_cast<std::size_t>(i)] = picture.row(y)[x] >= 128;
        }
        int value = 0;
        for (int i = 0; i < bits; ++i) {
            if (seen[static_cast<std::size_t>(i)] == seen[static_cast<std::size_t>(i + bits)]) {
                return std::nullopt;
            }
            value |= seen[static_cast<std::size_t>(i)] ? 1 << i : 0;
        }
        return value;
    }
};

// Paints a 640 × 360 photo-like block (a gradient under noise) at a new
// place each time, then the change's number at the foot of the screen, over
// XCB; each paint returns once the server has done it.
class Painter {
  public:
    static constexpr int blockWidth = 640;
    static constexpr int blockHeight = 360;

    Painter() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        depth_ = screen->root_depth;
        if (depth_ != 24) {
            return;
        }
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, root_, 0, nullptr);
        std::mt19937 random(7);
        std::vector<std::uint32_t> block(static_cast<std::size_t>(blockWidth) * blockHeight);
        for (auto& pixmap : pixmaps_) {
            const int hue = static_cast<int>(random() % 256);
            for (int y = 0; y < blockHeight; ++y) {
                for (int x = 0; x < blockWidth; ++x) {
                    const auto noise = static_cast<int>(random() % 24);
                    const auto r = static_cast<std::uint32_t>((x * 255 / blockWidth + noise + hue) % 256);
                    const auto g = static_cast<std::uint32_t>((y * 255 / blockHeight + noise) % 256);
                    const auto b = static_cast<std::uint32_t>((hue + noise * 3) % 256);
                    block[static_cast<std::size_t>(y) * blockWidth + x] = r << 16 | g << 8 | b;
                }
            }
            pixmap = xcb_generate_id(connection_);
            xcb_create_pixmap(connection_, depth_, pixmap, root_, blockWidth, blockHeight);
            // In bands that fit a request without BIG-REQUESTS.
            constexpr int band = 90;
            for (int top = 0; top < blockHeight; top += band) {
                xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, blockWidth, band, 0,
                              static_cast<std::int16_t>(top), 0, depth_, blockWidth * band * 4,
                              reinterpret_cast<const std::uint8_t*>(block.data() + top * blockWidth));
            }
        }
        sync();
    }
    ~Painter() {
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    bool connected() const { return connection_ && !xcb_connection_has_error(connection_) && depth_ == 24; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The block, then the number: one request each, so the capture sees
    // either whole. Returns when the number's request left, the moment the
    // screen changes as far as the phone can tell.
    Clock::time_point paint(int n) {
        const int x = (n * 97) % std::max(1, width_ - blockWidth);
        const int y = (n * 61) % std::max(1, height_ - blockHeight - Mark::square);
        xcb_copy_area(connection_, pixmaps_[static_cast<std::size_t>(n) % pixmaps_.size()], root_, gc_, 0, 0,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), blockWidth, blockHeight);
        constexpr int stripWidth = Mark::squares * Mark::square;
        std::vector<std::uint32_t> strip(static_cast<std::size_t>(stripWidth) * Mark::square);
        for (int row = 0; row < Mark::square; ++row) {
            for (int column = 0; column < stripWidth; ++column) {
                strip[static_cast<std::size_t>(row) * stripWidth + column] =
                    Mark::white(n % 256, column / Mark::square) ? 0xFFFFFF : 0;
            }
        }
        const Clock::time_point at = Clock::now();
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, gc_, stripWidth, Mark::square, 0,
                      static_cast<std::int16_t>(height_ - Mark::square), 0, depth_,
                      static_cast<std::uint32_t>(strip.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(strip.data()));
        xcb_flush(connection_);
        sync();
        return at;
    }

  private:
    void sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::uint8_t depth_ = 0;
    std::array<xcb_pixmap_t, 8> pixmaps_{};
};

// ---- the host's ports, timed

// Notes when each captured frame leaves the capture.
class TimedCaptureFactory : public DisplayCaptureFactory {
  public:
    explicit TimedCaptureFactory(Times& captured) : captured_(captured) {}

    std::unique_ptr<DisplayCapture> create() override {
        return std::make_unique<Capture>(std::make_unique<X11DisplayCapture>(), captured_);
    }

  private:
    class Capture : public DisplayCapture {
      public:
        Capture(std::unique_ptr<DisplayCapture> inner, Times& captured)
            : inner_(std::move(inner)), captured_(captured) {}
        void start(const DisplayInfo& display, bool showsPointer, OnFrame onFrame, OnStop onStop) override {
            inner_->start(
                display, showsPointer,
                [this, onFrame = std::move(onFrame)](CapturedFrame frame) {
                    captured_.add();
                    onFrame(std::move(frame));
                },
                std::move(onStop));
        }
        void setShowsPointer(bool showsPointer) override { inner_->setShowsPointer(showsPointer); }
        void stop() override { inner_->stop(); }

      private:
        std::unique_ptr<DisplayCapture> inner_;
        Times& captured_;
    };

    Times& captured_;
};

// Notes how long each picture spends in the encoder.
class TimedEncoderFactory : public VideoEncoderFactory {
  public:
    std::unique_ptr<VideoEncoder> create(const VideoEncoderSettings& settings,
                                         VideoEncoderCallbacks callbacks) override {
        auto submitted = std::make_shared<Submitted>();
        auto onFrame = std::move(callbacks.onFrame);
        callbacks.onFrame = [this, submitted, onFrame = std::move(onFrame)](VideoFrame frame) {
            if (const auto at = submitted->take()) {
                const auto now = Clock::now();
                std::size_t bytes = frame.avcc.size();
                for (const auto& set : frame.parameterSets) {
                    bytes += set.size();
                }
                std::lock_guard lock(mutex_);
                encoded_.push_back({now, milliseconds(now - *at), *at, bytes, frame.isKeyframe});
            }
            onFrame(std::move(frame));
        };
        callbacks.onDrop = [submitted, inner = std::move(callbacks.onDrop)] {
            submitted->take();
            inner();
        };
        callbacks.onError = [submitted, inner = std::move(callbacks.onError)](const CodecError& error) {
            submitted->take();
            inner(error);
        };
        return std::make_unique<Encoder>(inner_.create(settings, std::move(callbacks)), submitted);
    }

    // When each encode ended, how long it took, when it was asked for, and
    // what came out.
    struct Encoded {
        Clock::time_point at;
        double ms;
        Clock::time_point submitted;
        std::size_t bytes = 0;
        bool keyframe = false;
    };
    std::vector<Encoded> encoded() {
        std::lock_guard lock(mutex_);
        return encoded_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        encoded_.clear();
    }

  private:
    struct Submitted {
        std::mutex mutex;
        std::deque<Clock::time_point> times;
        void add() {
            std::lock_guard lock(mutex);
            times.push_back(Clock::now());
        }
        std::optional<Clock::time_point> take() {
            std::lock_guard lock(mutex);
            if (times.empty()) {
                return std::nullopt;
            }
            const auto at = times.front();
            times.pop_front();
            return at;
        }
    };
    class Encoder : public VideoEncoder {
      public:
        Encoder(std::unique_ptr<VideoEncoder> inner, std::shared_ptr<Submitted> submitted)
            : inner_(std::move(inner)), submitted_(std::move(submitted)) {}
        void encode(const PixelBuffer& picture, std::chrono::microseconds at, bool forceKeyframe) override {
            submitted_->add();
            inner_->encode(picture, at, forceKeyframe);
        }
        void setBitrate(int bitrate) override { inner_->setBitrate(bitrate); }
        void stop() override { inner_->stop(); }

      private:
        std::unique_ptr<VideoEncoder> inner_;
        std::shared_ptr<Submitted> submitted_;
    };

    H264VideoEncoderFactory inner_;
    std::mutex mutex_;
    std::vector<Encoded> encoded_;
};

// Notes when the last byte of each packed video frame has been written to
// a phone's socket: the completion of its one message or of its last chunk.
class TimedConnection : public PeerConnection {
  public:
    TimedConnection(std::shared_ptr<PeerConnection> inner, Times& written, Times& queued)
        : inner_(std::move(inner)), written_(written), queued_(queued) {}

    Executor& executor() override { return inner_->executor(); }
    void start(StateHandler handler) override { inner_->start(std::move(handler)); }
    void receive(std::span<std::uint8_t> into, ReceiveHandler handler) override {
        inner_->receive(into, std::move(handler));
    }
    using PeerConnection::send;
    void send(Bytes head, SharedBytes body, SendCompletion completion) override {
        const auto piece = videoPiece(head, body);
        if (piece.starts) {
            queued_.add();
        }
        if (piece.ends) {
            // The connection may be gone when the write completes; the
            // times are not.
            completion = [&written = written_,
                          completion = std::move(completion)](const std::optional<std::string>& error) {
                if (!error) {
                    written.add();
                }
                if (completion) {
                    completion(error);
                }
            };
        }
        inner_->send(std::move(head), std::move(body), std::move(completion));
    }
    void cancel() override { inner_->cancel(); }
    void cancel(std::function<void()> closed) override { inner_->cancel(std::move(closed)); }

  private:
    static std::uint32_t bigEndian32(const std::uint8_t* p) {
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }

    // Whether a send starts and whether it ends a packed video frame.
    struct Piece {
        bool starts = false;
        bool ends = false;
    };
    static Piece videoPiece(const Bytes& head, const SharedBytes& body) {
        // The frame's header and, for a chunk, the chunk's, wherever the
        // connection's caller split head and body.
        Bytes start(head.begin(),
                    head.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(head.size(), 21)));
        if (start.size() < 21 && body) {
            const std::size_t more = std::min<std::size_t>(21 - start.size(), body.size());
            start.insert(start.end(), body.begin(), body.begin() + more);
        }
        if (start.size() < 5) {
            return {};
        }
        // The packed form only, the one the phone decodes: a JSON frame
        // sent before the phone said what it reads is not counted.
        const auto kind = static_cast<Wire::Kind>(start[0]);
        if (kind == Wire::Kind::videoBinary) {
            return {true, true};
        }
        if (kind != Wire::Kind::videoBinaryChunk || start.size() < 21) {
            return {};
        }
        const std::uint32_t length = bigEndian32(&start[1]);
        const std::uint32_t total = bigEndian32(&start[13]);
        const std::uint32_t offset = bigEndian32(&start[17]);
        return {offset == 0, offset + (length - VideoChunks::headerSize) == total};
    }

    std::shared_ptr<PeerConnection> inner_;
    Times& written_;
    Times& queued_;
};

class TimedListenerFactory : public SessionListenerFactory {
  public:
    TimedListenerFactory(NetworkContext& network, std::shared_ptr<Executor> engine, Times& written,
                         Times& queued)
        : inner_(network, std::move(engine)), written_(written), queued_(queued) {}

    std::shared_ptr<SessionListener> listen(const std::vector<Pairing::Key>& keys,
                                            std::uint16_t port) override {
        return std::make_shared<Listener>(inner_.listen(keys, port), written_, queued_);
    }

  private:
    class Listener : public SessionListener {
      public:
        Listener(std::shared_ptr<SessionListener> inner, Times& written, Times& queued)
            : inner_(std::move(inner)), written_(written), queued_(queued) {}
        std::uint16_t port() const override { return inner_->port(); }
        void start(Handlers handlers) override {
            handlers.onConnection = [this, onConnection = std::move(handlers.onConnection)](
                                        std::shared_ptr<PeerConnection> connection) {
                onConnection(std::make_shared<TimedConnection>(std::move(connection), written_, queued_));
            };
            inner_->start(std::move(handlers));
        }
        void cancel() override { inner_->cancel(); }

      private:
        std::shared_ptr<SessionListener> inner_;
        Times& written_;
        Times& queued_;
    };

    TlsSessionListenerFactory inner_;
    Times& written_;
    Times& queued_;
};

// ---- the phone

// A phone connection that stops reading its socket when told to, while its
// own writes (pings included) still go out.
class StallingConnection : public PeerConnection {
  public:
    explicit StallingConnection(std::shared_ptr<PeerConnection> inner) : inner_(std::move(inner)) {}

    Executor& executor() override { return inner_->executor(); }
    void start(StateHandler handler) override { inner_->start(std::move(handler)); }
    void receive(std::span<std::uint8_t> into, ReceiveHandler handler) override {
        if (stalled) {
            held_ = std::move(handler);
            return;
        }
        inner_->receive(into, std::move(handler));
    }
    using PeerConnection::send;
    void send(Bytes head, SharedBytes body, SendCompletion completion) override {
        inner_->send(std::move(head), std::move(body), std::move(completion));
    }
    void cancel() override { inner_->cancel(); }
    void cancel(std::function<void()> closed) override { inner_->cancel(std::move(closed)); }

    // Read on the connection's own queue only.
    bool stalled = false;

  private:
    std::shared_ptr<PeerConnection> inner_;
    ReceiveHandler held_;
};

// A phone of the Core's phone half: answers the challenge, asks for the
// packed video in chunks and decodes every frame on a thread of its own,
// reading the painter's number from each picture of a screen `screen` wide
// and high.
class BenchPhone {
  public:
    BenchPhone(NetworkContext& network, std::uint16_t port, const DeviceCredential& credential,
               VideoQuality quality = VideoQuality::balanced, std::pair<int, int> screen = {0, 0})
        : credential_(credential), quality_(quality), screen_(screen) {
        connection_ = std::make_shared<StallingConnection>(AsioConnection::connect(
            network.context(), testing::TestPhone::parameters(credential), "127.0.0.1", port));
        onPhone([&] {
            peer_ = Peer::create(connection_, Peer::Role::client, events_);
            peer_->onFrame = [this](Wire::Kind kind, const SharedBytes& payload) { received(kind, payload); };
            peer_->start();
        });
    }
    // The decoding thread goes first: its tasks reach the decoder and the
    // peer.
    ~BenchPhone() {
        onPhone([&] {
            peer_->onFrame = nullptr;
            peer_->cancel();
        });
        decodeQueue_.reset();
        for (int i = 0; i < 10; ++i) {
            onPhone([] {});
        }
    }
    BenchPhone(const BenchPhone&) = delete;
    BenchPhone& operator=(const BenchPhone&) = delete;

    bool welcomed() const { return welcomed_; }
    void stall() {
        onPhone([&] { connection_->stalled = true; });
    }

    Times decoded;
    // When the n-th packed frame received was whole at the phone and when
    // it was decoded, and the number its picture shows; none for one that
    // gave no picture.
    struct Decoded {
        Clock::time_point at;
        std::optional<int> mark;
        Clock::time_point received;
    };
    std::vector<std::optional<Decoded>> decodedAt() const {
        std::lock_guard lock(mutex_);
        return decodedAt_;
    }

  private:
    template <class Task> void onPhone(Task task) {
        std::promise<void> done;
        events_->post([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    void received(Wire::Kind kind, const SharedBytes& payload) {
        switch (kind) {
        case Wire::Kind::sessionChallenge:
            peer_->send(Wire::Kind::sessionAuthenticate,
                        SessionAuthentication(credential_, json::decode<SessionChallenge>(payload).nonce,
                                              SessionAuthentication::sessionPurpose));
            break;
        case Wire::Kind::session:
            if (!welcomed_.exchange(true)) {
                peer_->send(Wire::Kind::viewingQuality, ViewingPreferences{.quality = quality_,
                                                                           .chunkedVideo = true,
                                                                           .audioEnabled = false,
                                                                           .usesDefault = true,
                                                                           .binaryVideo = true});
            }
            break;
        case Wire::Kind::videoBinary:
            decode(payload);
            break;
        case Wire::Kind::videoBinaryChunk:
            if (auto packed = assembler_.append(payload)) {
                decode(SharedBytes(std::move(*packed)));
            }
            break;
        default:
            break;
        }
    }

    void decode(SharedBytes packed) {
        decodeQueue_->post(
            [this, index = received_++, receivedAt = Clock::now(), packed = std::move(packed)] {
                std::optional<PixelBuffer> picture;
                try {
                    picture = decoder_.decode(VideoBinary::decode(packed));
                } catch (const std::exception&) {
                }
                if (picture) {
                    const auto at = Clock::now();
                    const auto mark = Mark::read(*picture, screen_.first, screen_.second);
                    decoded.add(at);
                    std::lock_guard lock(mutex_);
                    decodedAt_.resize(std::max(decodedAt_.size(), index + 1));
                    decodedAt_[index] = Decoded{at, mark, receivedAt};
                } else {
                    // The frames before the packed form were JSON: the
                    // stream wants a keyframe of its own.
                    events_->post([this] { peer_->requestKeyframe(); });
                }
            });
    }

    DeviceCredential credential_;
    VideoQuality quality_;
    std::pair<int, int> screen_;
    std::shared_ptr<ThreadExecutor> events_ = std::make_shared<ThreadExecutor>("bench-phone");
    std::shared_ptr<ThreadExecutor> decodeQueue_ = std::make_shared<ThreadExecutor>("bench-decode");
    std::shared_ptr<StallingConnection> connection_;
    std::shared_ptr<Peer> peer_;
    VideoChunkAssembler assembler_;
    FrameDecoder decoder_;
    std::atomic<bool> welcomed_ = false;
    std::size_t received_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::optional<Decoded>> decodedAt_;
};

// ---- the host

class BenchHost {
  public:
    BenchHost(int width, int height, VideoQuality quality = VideoQuality::balanced) {
        fakes.displays->list = std::vector<DisplayInfo>{
            {.id = 1,
             .name = "Bench",
             .bounds = {0, 0, static_cast<double>(width), static_cast<double>(height)},
             .primary = true}};
        fakes.settings->set("videoQuality", std::string(rawValue(quality)));
        VemoKeychain::save(
            *fakes.secrets,
            HostRegistration(testing::deviceID(99), {testing::credential(1), testing::credential(2)}),
            VemoKeychain::hostAccount);
        auto services = fakes.services();
        services.sessionListeners = std::make_shared<TimedListenerFactory>(network, engine, written, queued);
        services.capture = {.displayCaptures = std::make_shared<TimedCaptureFactory>(captured),
                            .encoders = encoders,
                            .cursor = std::make_shared<XFixesCursorSource>(),
                            .systemAudio = nullptr};
        onEngine([&] {
            model = HostModel::create(std::move(services), engine, {.sessionPort = 0});
            model->start([] {});
        });
        while (!port_) {
            std::this_thread::sleep_for(5ms);
            onEngine([&] {
                if (model->state().running) {
                    port_ = model->sessionPort().value_or(0);
                }
            });
        }
    }
    ~BenchHost() {
        std::promise<void> stopped;
        onEngine([&] { model->shutdown([&] { stopped.set_value(); }); });
        stopped.get_future().wait();
        onEngine([&] { model.reset(); });
    }
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    std::uint16_t port() const { return port_; }

    template <class Task> void onEngine(Task task) {
        std::promise<void> done;
        engine->post([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    Times captured;
    Times queued;
    Times written;
    std::shared_ptr<TimedEncoderFactory> encoders = std::make_shared<TimedEncoderFactory>();
    std::shared_ptr<ThreadExecutor> engine = std::make_shared<ThreadExecutor>("bench-engine");
    testing::FakeHostServices fakes{engine};
    // Goes before the engine its peers post to.
    NetworkContext network;
    std::shared_ptr<HostModel> model;

  private:
    std::uint16_t port_ = 0;
};

template <class Condition> bool waitFor(Condition condition, Clock::duration limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Paints `changes` times, one every `interval`; when each number went out.
std::vector<Clock::time_point> paintFor(Painter& painter, int& n, int changes, Clock::duration interval) {
    std::vector<Clock::time_point> painted;
    auto next = Clock::now();
    for (int i = 0; i < changes; ++i) {
        painted.push_back(painter.paint(n++));
        next += interval;
        std::this_thread::sleep_until(next);
    }
    return painted;
}

// Where one picture's time went, from its capture to its decoded picture at
// the phone.
struct Picture {
    std::size_t index = 0;
    bool keyframe = false;
    std::size_t bytes = 0;
    double e2e = 0;
    // In the order a picture passes them; see the names below.
    std::array<double, 5> stages{};
    static constexpr std::array<const char*, 5> names{"convert", "encode", "hand_off", "send", "decode"};

    template <class Encoded, class Decoded>
    static Picture of(std::size_t index, Clock::time_point captured, const Encoded& encode,
                      Clock::time_point queued, const Decoded& decoded) {
        return {.index = index,
                .keyframe = encode.keyframe,
                .bytes = encode.bytes,
                .e2e = milliseconds(decoded.at - captured),
                .stages = {milliseconds(encode.submitted - captured), encode.ms,
                           milliseconds(queued - encode.at), milliseconds(decoded.received - queued),
                           milliseconds(decoded.at - decoded.received)}};
    }
};

// The stages' spread, and what the tail's pictures have in common.
void reportStages(benchmark::State& state, const std::string& label, const std::vector<Picture>& pictures) {
    if (pictures.empty()) {
        return;
    }
    for (std::size_t s = 0; s < Picture::names.size(); ++s) {
        std::vector<double> ms;
        for (const auto& picture : pictures) {
            ms.push_back(picture.stages[s]);
        }
        state.counters[std::string("stage_") + Picture::names[s] + "_p50_ms"] = percentile(ms, 0.5);
        state.counters[std::string("stage_") + Picture::names[s] + "_p99_ms"] = percentile(ms, 0.99);
    }
    std::vector<double> e2e;
    std::vector<double> deltaE2e;
    std::vector<double> keyframeE2e;
    std::vector<double> deltaKB;
    std::vector<double> keyframeKB;
    for (const auto& picture : pictures) {
        e2e.push_back(picture.e2e);
        (picture.keyframe ? keyframeE2e : deltaE2e).push_back(picture.e2e);
        (picture.keyframe ? keyframeKB : deltaKB).push_back(static_cast<double>(picture.bytes) / 1000.0);
    }
    state.counters["delta_e2e_p99_ms"] = percentile(deltaE2e, 0.99);
    state.counters["keyframe_e2e_p50_ms"] = percentile(keyframeE2e, 0.5);
    state.counters["delta_kB"] = percentile(deltaKB, 0.5);
    state.counters["keyframe_kB"] = percentile(keyframeKB, 0.5);

    const double tailFrom = percentile(e2e, 0.9);
    std::vector<const Picture*> tail;
    for (const auto& picture : pictures) {
        if (picture.e2e >= tailFrom) {
            tail.push_back(&picture);
        }
    }
    state.counters["tail_pictures"] = static_cast<double>(tail.size());
    state.counters["tail_keyframes"] = static_cast<double>(
        std::count_if(tail.begin(), tail.end(), [](const Picture* p) { return p->keyframe; }));
    for (std::size_t s = 0; s < Picture::names.size(); ++s) {
        double sum = 0;
        for (const auto* picture : tail) {
            sum += picture->stages[s];
        }
        state.counters[std::string("tail_") + Picture::names[s] + "_ms"] =
            sum / static_cast<double>(tail.size());
    }
    if (const char* print = std::getenv("HALVORINE_BENCH_PICTURES"); print && std::string(print) == "1") {
        std::fprintf(stderr, "%s: picture key kB e2e convert encode hand_off send decode (ms)\n",
                     label.c_str());
        for (const auto* picture : tail) {
            std::fprintf(stderr, "  %4zu %c %7.1f %6.1f", picture->index, picture->keyframe ? 'K' : '-',
                         static_cast<double>(picture->bytes) / 1000.0, picture->e2e);
            for (const double stage : picture->stages) {
                std::fprintf(stderr, " %6.1f", stage);
            }
            std::fprintf(stderr, "\n");
        }
    }
}

void BM_HostLatency(benchmark::State& state) {
    const auto quality = state.range(0) == 0 ? VideoQuality::balanced : VideoQuality::sharp;
    state.SetLabel(std::string(rawValue(quality)));
    Painter painter;
    if (!painter.connected()) {
        state.SkipWithError("needs a 24-bit X display: run under scripts/test-services");
        return;
    }
    for (auto _ : state) {
        BenchHost host(painter.width(), painter.height(), quality);
        BenchPhone phone(host.network, host.port(), testing::credential(1), quality,
                         {painter.width(), painter.height()});
        int n = 0;
        if (!waitFor([&] { return phone.welcomed() && phone.decoded.size() > 0; })) {
            state.SkipWithError("the phone got no picture");
            return;
        }
        // A second to settle: the first keyframe and the preferences.
        paintFor(painter, n, 15, 66ms);
        host.encoders->clear();
        const int first = n;
        const auto from = Clock::now();
        const auto painted = paintFor(painter, n, 150, 66ms);
        std::this_thread::sleep_for(300ms);

        const auto captured = host.captured.all();
        const auto queued = host.queued.all();
        const auto written = host.written.all();
        const auto decoded = phone.decodedAt();
        const auto encoded = host.encoders->encoded();

        // From the number on the screen: the first picture that shows each
        // one, and the frame that carried it. The n-th frame written is the
        // n-th the phone received.
        std::vector<double> e2eMs;
        std::vector<double> hostMs;
        int seen = first - 1;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            if (!decoded[i] || !decoded[i]->mark) {
                continue;
            }
            // The latest change with this number painted before the picture.
            int change = -1;
            for (int c = n - 1; c >= first; --c) {
                if (c % 256 == *decoded[i]->mark &&
                    painted[static_cast<std::size_t>(c - first)] <= decoded[i]->at) {
                    change = c;
                    break;
                }
            }
            if (change <= seen) {
                continue;
            }
            seen = change;
            const auto at = painted[static_cast<std::size_t>(change - first)];
            e2eMs.push_back(milliseconds(decoded[i]->at - at));
            if (i < written.size()) {
                hostMs.push_back(milliseconds(written[i] - at));
            }
        }

        // From the capture: each frame written belongs to the newest capture
        // before it; one with no capture of its own (a keyframe asked for
        // again) is left out, and so is its decoded picture. The encode of
        // a frame is the last one to end before it was written.
        std::vector<double> overheadMs;
        std::vector<double> capturedE2eMs;
        std::vector<Picture> pictures;
        std::size_t used = 0;
        for (std::size_t i = 0; i < written.size(); ++i) {
            auto after = std::upper_bound(captured.begin(), captured.end(), written[i]);
            if (after == captured.begin()) {
                continue;
            }
            const std::size_t capture = static_cast<std::size_t>(after - captured.begin()) - 1;
            if (captured[capture] < from || (used > 0 && capture < used)) {
                continue;
            }
            used = capture + 1;
            const auto encode = std::find_if(encoded.rbegin(), encoded.rend(),
                                             [&](const auto& e) { return e.at <= written[i]; });
            const bool encodedHere = encode != encoded.rend() && encode->at >= captured[capture];
            if (encodedHere) {
                overheadMs.push_back(milliseconds(written[i] - captured[capture]) - encode->ms);
            }
            if (i < decoded.size() && decoded[i]) {
                capturedE2eMs.push_back(milliseconds(decoded[i]->at - captured[capture]));
                if (encodedHere && i < queued.size()) {
                    pictures.push_back(Picture::of(i, captured[capture], *encode, queued[i], *decoded[i]));
                }
            }
        }
        reportStages(state, std::string(rawValue(quality)), pictures);
        std::vector<double> encodeMs;
        for (const auto& e : encoded) {
            encodeMs.push_back(e.ms);
        }
        state.counters["marks"] = static_cast<double>(e2eMs.size());
        const auto report = [&](const std::string& name, const std::vector<double>& ms, bool p90) {
            state.counters[name + "_p50_ms"] = percentile(ms, 0.5);
            if (p90) {
                state.counters[name + "_p90_ms"] = percentile(ms, 0.9);
            }
            state.counters[name + "_p99_ms"] = percentile(ms, 0.99);
        };
        report("e2e", e2eMs, true);
        report("host", hostMs, true);
        report("encode", encodeMs, false);
        report("overhead", overheadMs, false);
        report("captured_e2e", capturedE2eMs, false);
    }
}

void BM_StalledPhone(benchmark::State& state) {
    Painter painter;
    if (!painter.connected()) {
        state.SkipWithError("needs a 24-bit X display: run under scripts/test-services");
        return;
    }
    constexpr int cycles = 4;
    for (auto _ : state) {
        BenchHost host(painter.width(), painter.height());
        BenchPhone reading(host.network, host.port(), testing::credential(1));
        int n = 0;
        double readingFrames = 0;
        double readingSeconds = 0;
        double stalledFrames = 0;
        std::vector<double> resident;
        std::vector<double> allocated;
        // The same phone stalls again and again: each time its session ends
        // (it gives up on a host it has not heard for 20 s), whatever the
        // host held for it must be gone.
        for (int cycle = 0; cycle < cycles; ++cycle) {
            BenchPhone stalled(host.network, host.port(), testing::credential(2));
            if (!waitFor([&] { return stalled.decoded.size() > 0 && reading.decoded.size() > 0; })) {
                state.SkipWithError("the phones got no picture");
                return;
            }
            paintFor(painter, n, 30, 33ms);
            stalled.stall();
            // Until the socket's buffers are full and the frames in flight
            // held.
            paintFor(painter, n, 60, 33ms);
            const std::size_t stalledBefore = stalled.decoded.size();
            const std::size_t readingBefore = reading.decoded.size();
            const auto from = Clock::now();
            paintFor(painter, n, 360, 33ms);
            readingSeconds += std::chrono::duration<double>(Clock::now() - from).count();
            readingFrames += static_cast<double>(reading.decoded.size() - readingBefore);
            stalledFrames += static_cast<double>(stalled.decoded.size() - stalledBefore);
            resident.push_back(residentMiB());
            allocated.push_back(allocatedMiB());
        }
        state.counters["other_fps"] = readingFrames / readingSeconds;
        state.counters["stalled_frames"] = stalledFrames;
        state.counters["rss_start_MiB"] = resident.front();
        state.counters["rss_end_MiB"] = resident.back();
        state.counters["heap_start_MiB"] = allocated.front();
        state.counters["heap_end_MiB"] = allocated.back();
    }
}

} // namespace

BENCHMARK(BM_HostLatency)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_StalledPhone)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
