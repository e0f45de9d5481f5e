// One phone, or a stranger on the network, floods halvorine-host while
// another phone watches the screen: how many pictures a second the watching
// phone still gets, how long it waits for its welcome, and what the flood
// costs the host in memory, at its peak and five seconds after.
//
// Every piece is a process of its own, as in use: the host on an Xvfb of the
// bench's own, with a corner of the screen repainted 60 times a second so
// there is always a new picture to send; the watching phone is
// halvorine-phone, started half a second into the flood with --seconds 5;
// the flood comes from this process, written frame by frame onto a TLS
// connection keyed as the paired control phone (the kinds only it may send,
// and the ones any phone may), onto connections keyed but never
// authenticated, or onto bare TCP connections.
//
// Counters: fps (pictures the watching phone decoded a second), join_ms (its
// start to its welcome), peak_mib (the host's largest resident size during
// the flood), start_mib and after_mib (its resident size while a phone
// watches, before the flood and five seconds after it, so what streaming
// itself holds is in both). The argument picks the flood; the label names
// it.
//
// Needs the private test services (the Secret Service and the network
// namespace): `scripts/test-services build/default/bench/bench_flood`.
// BENCH_HOST and BENCH_PHONE name other programs to measure (an older
// build's), and BENCH_FLOOD_SECONDS the length of each flood.
#include "halvorine/core/base/json.hpp"
#include "halvorine/core/input/remote_input.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/core/power/keep_awake_policy.hpp"
#include "halvorine/core/testing/test_phone.hpp"
#include "halvorine/core/video/video_quality.hpp"
#include "halvorine/core/video/viewing_preferences.hpp"
#include "halvorine/core/wire/hello.hpp"
#include "host_and_phones.hpp"
#include "screen_animation.hpp"
#include "xvfb_server.hpp"

#include <arpa/inet.h>
#include <asio.hpp>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace halvorine;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = Wire::Kind;

namespace {

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

std::chrono::milliseconds floodLength() {
    const char* set = std::getenv("BENCH_FLOOD_SECONDS");
    return std::chrono::milliseconds(set ? static_cast<long>(std::atof(set) * 1000) : 6000);
}

// The flooding side: an engine loop of its own, run by whoever calls poll(),
// and the network threads its connections work on.
class Flooder {
  public:
    explicit Flooder(std::uint16_t port) : port_(port) {}
    // The phone's connection is let go of on the engine loop before the
    // network's threads stop: an event of its peer left on the loop would
    // hold it past them, and free its TLS stream's timer into the network's
    // context when the loop goes, after that context (the heap it damaged
    // made a later malloc abort).
    ~Flooder() {
        phone_.reset();
        const std::weak_ptr<PeerConnection> connection = std::exchange(connection_, nullptr);
        const auto deadline = Clock::now() + 5s;
        while (!connection.expired() && Clock::now() < deadline) {
            engine_.run_one_for(5ms);
        }
    }

    void poll() { engine_.poll(); }

    // The control phone admitted, its connection kept for raw frames.
    bool admit(const DeviceCredential& device) {
        connection_ =
            AsioConnection::connect(network_, testing::TestPhone::parameters(device), "127.0.0.1", port_);
        phone_ = std::make_unique<testing::TestPhone>(connection_, engineExecutor_, device);
        const auto deadline = Clock::now() + 20s;
        while (!phone_->admitted() && !phone_->closed() && Clock::now() < deadline) {
            engine_.run_one_for(5ms);
        }
        return phone_->admitted();
    }

    // One frame onto the control phone's connection, behind its own
    // messages. False while too many are still being written: the host is
    // not reading, and the flood waits for it as a sender on TCP would.
    bool send(Kind kind, std::shared_ptr<const Bytes> payload) {
        if (*outstanding_ > 256) {
            return false;
        }
        ++*outstanding_;
        connection_->executor().post(
            [connection = connection_, outstanding = outstanding_, kind, payload = std::move(payload)] {
                connection->send(Wire::header(kind, payload->size()), SharedBytes(Bytes(*payload)),
                                 [outstanding](const std::optional<std::string>&) { --*outstanding; });
            });
        return true;
    }

    // A connection keyed as a paired phone that never authenticates: the
    // TLS handshake done, it writes what it is given, and is over when the
    // host has closed it.
    class Stranger {
      public:
        Stranger(NetworkContext& network, const DeviceCredential& key, std::uint16_t port)
            : connection_(
                  AsioConnection::connect(network, testing::TestPhone::parameters(key), "127.0.0.1", port)) {
            connection_->executor().post([connection = connection_, ready = ready_, over = over_] {
                connection->start([ready, over](PeerConnection::State state, const std::string&) {
                    (state == PeerConnection::State::ready ? *ready : *over) = true;
                });
            });
        }
        ~Stranger() { connection_->cancel(); }
        Stranger(const Stranger&) = delete;
        Stranger& operator=(const Stranger&) = delete;

        bool ready() const { return *ready_ && !*over_; }
        bool over() const { return *over_; }
        void write(Bytes bytes) {
            connection_->executor().post(
                [connection = connection_, over = over_, bytes = std::move(bytes)]() mutable {
                    connection->send(std::move(bytes), [over](const std::optional<std::string>& error) {
                        if (error) {
                            *over = true;
                        }
                    });
                });
        }

      private:
        std::shared_ptr<PeerConnection> connection_;
        std::shared_ptr<std::atomic<bool>> ready_ = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> over_ = std::make_shared<std::atomic<bool>>(false);
    };

    std::unique_ptr<Stranger> stranger(const DeviceCredential& key) {
        return std::make_unique<Stranger>(network_, key, port_);
    }

    bool admitted() const { return phone_ && phone_->admitted() && !phone_->closed(); }

  private:
    std::uint16_t port_;
    asio::io_context engine_;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_ = asio::make_work_guard(engine_);
    std::shared_ptr<Executor> engineExecutor_ = AsioExecutor::onContext(engine_);
    NetworkContext network_{2};
    std::shared_ptr<PeerConnection> connection_;
    std::unique_ptr<testing::TestPhone> phone_;
    std::shared_ptr<std::atomic<int>> outstanding_ = std::make_shared<std::atomic<int>>(0);
};

// A bare TCP connection to the host's port that says nothing, from
// 127.0.0.2: a stranger's address is not the watching phone's; -1 when it
// could not be made.
int silentConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    if (fd >= 0) {
        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                   errno != EINPROGRESS)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// Whether the host has closed a silent connection.
bool closedByTheOtherEnd(int fd) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 0) <= 0) {
        return false;
    }
    char byte;
    return (p.revents & (POLLHUP | POLLERR)) != 0 || ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

std::shared_ptr<const Bytes> text(const std::string& value) {
    return std::make_shared<const Bytes>(value.begin(), value.end());
}

std::shared_ptr<const Bytes> encoded(const json::Value& value) {
    return text(json::dumpText(value));
}

std::shared_ptr<const Bytes> input(RemoteInput::Action action, double x, double y, std::string value = {}) {
    return encoded(RemoteInput{action, x, y, std::move(value), {}}.toJson());
}

// What one flood sends, `perSecond` times a second (0: one after another as
// fast as they are written), `index` counting from 0.
struct Flood {
    const char* name;
    // Keyed strangers each write one message once their handshake is done
    // and make way for the next one when the host closes them; tricklers
    // write their message a byte every three seconds, eight at a time.
    enum class From { nobody, controlPhone, keyedStrangers, tricklers, bareStrangers } from;
    double perSecond;
    std::function<std::pair<Kind, std::shared_ptr<const Bytes>>(std::int64_t index)> message;
};

const std::vector<Flood>& floods() {
    static const std::vector<Flood> all = [] {
        const auto deepArrays = text(std::string(8 << 20, '['));
        std::string objects;
        while (objects.size() + 5 <= 7'500'000) {
            objects += "{\"a\":";
        }
        const auto deepObjects = text(objects);
        const auto deepHello =
            std::make_shared<const Bytes>(Wire::encode(Kind::hello, *text(std::string(4 << 20, '['))));
        const std::shared_ptr<const Bytes> policies[] = {
            encoded(json::from(KeepAwakePolicy::off)), encoded(json::from(KeepAwakePolicy::whileConnected))};
        const std::shared_ptr<const Bytes> scales[] = {encoded(1.5), encoded(2.0)};
        const std::shared_ptr<const Bytes> qualities[] = {encoded(json::from(VideoQuality::balanced)),
                                                          encoded(json::from(VideoQuality::sharp))};
        const auto moves = input(RemoteInput::Action::move, 1, 0);
        const auto scroll = input(RemoteInput::Action::scroll, 0, 3);
        const auto key = input(RemoteInput::Action::key, 0, 0, "a");
        const auto longText = input(RemoteInput::Action::text, 0, 0, std::string(4096, 'x'));
        const auto hello =
            std::make_shared<const Bytes>(Wire::encode(Kind::hello, json::encode(Hello("client"))));
        using From = Flood::From;
        return std::vector<Flood>{
            {"nothing", From::nobody, 0, {}},
            {"8 MiB of [ as input, 1/s", From::controlPhone, 1,
             [=](std::int64_t) {
                 return std::pair{Kind::input, deepArrays};
             }},
            {"7.5 MB of {\"a\": as viewing preferences, 1/s", From::controlPhone, 1,
             [=](std::int64_t) {
                 return std::pair{Kind::viewingQuality, deepObjects};
             }},
            {"4 MiB of [ as a hello, 1/s", From::keyedStrangers, 1,
             [=](std::int64_t) {
                 return std::pair{Kind::hello, deepHello};
             }},
            {"keep-awake, 2000/s", From::controlPhone, 2000,
             [=](std::int64_t i) {
                 return std::pair{Kind::power, policies[i % 2]};
             }},
            {"pointer scale, 2000/s", From::controlPhone, 2000,
             [=](std::int64_t i) {
                 return std::pair{Kind::pointerScale, scales[i % 2]};
             }},
            {"video quality, 2000/s", From::controlPhone, 2000,
             [=](std::int64_t i) {
                 return std::pair{Kind::videoQuality, qualities[i % 2]};
             }},
            {"pointer moves, 20000/s", From::controlPhone, 20000,
             [=](std::int64_t) {
                 return std::pair{Kind::input, moves};
             }},
            {"scrolls, 2000/s", From::controlPhone, 2000,
             [=](std::int64_t) {
                 return std::pair{Kind::input, scroll};
             }},
            {"keys, 5000/s", From::controlPhone, 5000,
             [=](std::int64_t) {
                 return std::pair{Kind::input, key};
             }},
            {"4096-character texts, 10/s", From::controlPhone, 10,
             [=](std::int64_t) {
                 return std::pair{Kind::input, longText};
             }},
            {"silent TCP connections re-opened when dropped", From::bareStrangers, 0, {}},
            {"keyed hellos trickled a byte every 3 s", From::tricklers, 0,
             [=](std::int64_t) {
                 return std::pair{Kind::hello, hello};
             }},
        };
    }();
    return all;
}

// Runs `flood` for `length` from `flooder`, calling `tick` often; the
// messages sent, or the connections made.
std::int64_t runFlood(const Flood& flood, Flooder& flooder, const DeviceCredential& strangersKey,
                      std::uint16_t port, std::chrono::milliseconds length,
                      const std::function<void()>& tick) {
    const Clock::time_point start = Clock::now();
    std::int64_t index = 0;
    std::vector<int> silent;
    struct Trickler {
        std::unique_ptr<Flooder::Stranger> stranger;
        std::size_t written = 0;
        Clock::time_point next;
    };
    std::vector<Trickler> tricklers;
    std::vector<std::pair<std::unique_ptr<Flooder::Stranger>, bool>> strangers;
    while (Clock::now() - start < length) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<std::int64_t>(elapsed * flood.perSecond);
        switch (flood.from) {
        case Flood::From::nobody:
            break;
        case Flood::From::controlPhone:
            while (index <= due) {
                auto [kind, payload] = flood.message(index);
                if (!flooder.send(kind, payload)) {
                    break;
                }
                ++index;
            }
            break;
        case Flood::From::keyedStrangers:
            std::erase_if(strangers, [](const auto& s) { return s.first->over(); });
            while (index <= due) {
                strangers.emplace_back(flooder.stranger(strangersKey), false);
                ++index;
            }
            for (auto& [stranger, written] : strangers) {
                if (!written && stranger->ready()) {
                    stranger->write(*flood.message(index).second);
                    written = true;
                }
            }
            break;
        case Flood::From::tricklers: {
            std::erase_if(tricklers, [](const Trickler& t) { return t.stranger->over(); });
            while (tricklers.size() < 8) {
                tricklers.push_back({flooder.stranger(strangersKey), 0, Clock::now()});
                ++index;
            }
            const Bytes whole = *flood.message(0).second;
            for (auto& t : tricklers) {
                if (t.stranger->ready() && Clock::now() >= t.next && t.written < whole.size()) {
                    t.stranger->write(Bytes{whole[t.written++]});
                    t.next = Clock::now() + 3s;
                }
            }
            break;
        }
        case Flood::From::bareStrangers:
            std::erase_if(silent, [](int fd) {
                if (!closedByTheOtherEnd(fd)) {
                    return false;
                }
                ::close(fd);
                return true;
            });
            while (silent.size() < 64) {
                const int fd = silentConnection(port);
                if (fd < 0) {
                    break;
                }
                silent.push_back(fd);
                ++index;
            }
            break;
        }
        flooder.poll();
        tick();
        std::this_thread::sleep_for(1ms);
    }
    for (const int fd : silent) {
        ::close(fd);
    }
    return index;
}

void BM_Flood(benchmark::State& state) {
    const Flood& flood = floods().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(flood.name);
    if (!bench::servicesRunning(state)) {
        return;
    }
    bench::Scratch folder;
    bench::XvfbServer display(screenWidth, screenHeight);
    // The control phone floods, the other one watches.
    const bench::PairedPhones phones(folder, {"Flooding Phone", "Watching Phone"});
    const DeviceCredential& controlPhone = phones.device(0);
    const auto started = bench::hostOrSkip(state, display.display());
    if (!started) {
        return;
    }
    bench::Host& host = *started;
    const std::uint16_t port = *host.port();
    bench::ScreenAnimation animation(display.display());
    auto watcher = [&](int seconds) {
        return std::make_unique<bench::Phone>(phones, 1, port,
                                              std::vector<std::string>{"--seconds", std::to_string(seconds)});
    };
    const std::chrono::milliseconds length = floodLength();

    for (auto _ : state) {
        Flooder flooder(port);
        if (flood.from == Flood::From::controlPhone && !flooder.admit(controlPhone)) {
            state.SkipWithError("the flooding phone was not admitted");
            break;
        }
        // The host's size is taken while a phone watches, before the flood
        // and after it: what streaming holds (the capture, the encoders and
        // their buffers) is in both, and the difference is the flood's.
        double startMiB = -1;
        {
            auto before = watcher(3);
            if (!before->welcomed()) {
                state.SkipWithError("the watching phone was not welcomed before the flood");
                break;
            }
            std::this_thread::sleep_for(2s);
            startMiB = host.residentMiB();
            before->lineStartingWith("{\"summary\"", 10s);
        }
        host.resetPeak();

        std::unique_ptr<bench::Phone> watching;
        Clock::time_point spawned;
        std::optional<double> joinMs;
        const Clock::time_point start = Clock::now();
        // The strangers hold the control phone's key, as a thief of it would.
        const std::int64_t sent = runFlood(flood, flooder, controlPhone, port, length, [&] {
            if (!watching && Clock::now() - start >= 500ms) {
                spawned = Clock::now();
                watching = watcher(5);
            }
            if (watching && !joinMs && watching->welcomed(0ms)) {
                joinMs = std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
            }
        });
        const Clock::time_point ended = Clock::now();
        if (!watching) {
            state.SkipWithError("the flood ended before the watching phone started");
            break;
        }
        if (!joinMs && watching->welcomed()) {
            joinMs = std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
        }
        const auto summary = watching->lineStartingWith("{\"summary\"", 30s);
        watching.reset();
        const double peakMiB = host.peakMiB();
        const auto after = watcher(10);
        after->welcomed();
        std::this_thread::sleep_until(ended + 5s);
        const double afterMiB = host.residentMiB();

        state.counters["fps"] =
            summary ? json::parse(std::string_view(*summary))["summary"]["frames"].get<double>() / 5 : 0;
        state.counters["join_ms"] = joinMs.value_or(-1);
        state.counters["start_mib"] = startMiB;
        state.counters["peak_mib"] = peakMiB;
        state.counters["after_mib"] = afterMiB;
        state.counters["sent"] = static_cast<double>(sent);
    }
    host.stop(SIGTERM);
}
BENCHMARK(BM_Flood)->DenseRange(0, 12)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
