// Video payloads through a host and a client peer over loopback TLS, beside
// OpenSSL's own server and client (`openssl s_server` / `s_client -psk`,
// TLS 1.2, the same suite) moving the same number of bytes in the same run.
//
// Each side runs on a network context of its own, so the CPU time of each
// context's threads is that side's cost: the sender encrypts and writes,
// the receiver reads, decrypts, splits and hands the frames to the engine
// thread (the benchmark's thread, reported apart). The command-line pair's
// figures are the CPU time of each process less that of a run that moves
// nothing (start-up and handshake). Every figure is milliseconds of CPU per
// megabyte (10^6 bytes), and the ratios put ours over OpenSSL's.
//
// Both pairs keep their sender to two cores and their receiver (with our
// engine thread) to two others, the same ones: as many as our network
// context has threads, on machines that have them. Ours runs in a fresh
// process each time, once with the malloc policy the programs set at their
// start and once with glibc's default; the rounds alternate with the
// command-line pair's, five times, and each figure is the best of its
// five, so that load elsewhere on the machine weighs on neither side.
#include "bench_support.hpp"
#include "halvorine/core/base/malloc_policy.hpp"
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing.hpp"

#include <arpa/inet.h>
#include <asio.hpp>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

using namespace halvorine;

namespace {

constexpr double megabyte = 1e6;

// The hexadecimal key both ends of the command-line pair use; a test-only
// secret.
constexpr const char* commandLineKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// One connected pair, each end on a network context of its own; events run
// on this thread.
class LoopbackPair {
  public:
    LoopbackPair() {
        hostThreads_ = bench::threadsStartedBy([&] { hostNetwork_ = std::make_unique<NetworkContext>(); });
        phoneThreads_ = bench::threadsStartedBy([&] { phoneNetwork_ = std::make_unique<NetworkContext>(); });
        const auto [sender, receiver] = bench::twoSides();
        if (!sender.empty()) {
            bench::pin(hostThreads_, sender);
            bench::pin(phoneThreads_, receiver);
            bench::pin({0}, receiver);
        }
        const auto parameters = Pairing::parameters(std::string_view(Pairing::generateCode()));
        listener_ = std::make_unique<TlsListener>(*hostNetwork_, parameters, "127.0.0.1", 0);
        std::shared_ptr<PeerConnection> accepted;
        listener_->start(engineExecutor_,
                         [&](std::shared_ptr<PeerConnection> c) { accepted = std::move(c); });
        client_ =
            Peer::create(AsioConnection::connect(*phoneNetwork_, parameters, "127.0.0.1", listener_->port()),
                         Peer::Role::client, engineExecutor_);
        int ready = 0;
        client_->onReady = [&] { ++ready; };
        client_->onFrame = [this](Wire::Kind, ByteView payload) {
            ++received_;
            receivedBytes_ += payload.size();
            refill();
        };
        client_->start();
        runUntil([&] { return accepted != nullptr; });
        host_ = Peer::create(accepted, Peer::Role::host, engineExecutor_);
        host_->onReady = [&] { ++ready; };
        host_->start();
        runUntil([&] { return ready == 2; });
        client_->onReady = nullptr;
        host_->onReady = nullptr;
    }

    ~LoopbackPair() {
        bool closed = false;
        host_->onClose = [&](const std::string&) { closed = true; };
        host_->cancel();
        runUntil([&] { return closed; });
        listener_.reset();
        host_.reset();
        client_.reset();
        engine_.poll();
        hostNetwork_.reset();
        phoneNetwork_.reset();
    }

    struct Cost {
        double sender = 0;   // CPU seconds of the host's network threads
        double receiver = 0; // of the phone's
        double engine = 0;   // of this thread
        double wall = 0;
    };

    // Streams `count` payloads, keeping `window` of them under way, and waits
    // until the client has them all.
    Cost transfer(const SharedBytes& payload, Peer::VideoForm form, std::uint64_t count, int window) {
        const double sender = bench::cpuSeconds(hostThreads_);
        const double receiver = bench::cpuSeconds(phoneThreads_);
        const double engine = bench::threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        payload_ = payload;
        form_ = form;
        window_ = window;
        target_ = sent_ + count;
        runUntil([&] {
            refill();
            return received_ >= target_;
        });
        return {bench::cpuSeconds(hostThreads_) - sender, bench::cpuSeconds(phoneThreads_) - receiver,
                bench::threadCpuSeconds() - engine,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }

  private:
    // The host takes a few frames at a time: a new one goes when an earlier
    // one is done there.
    void refill() {
        while (sent_ < target_ && sent_ - done_ < static_cast<std::uint64_t>(window_)) {
            ++sent_;
            host_->sendVideoPayload(payload_, form_, [this] { ++done_; });
        }
    }

    template <class Done> void runUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("loopback transfer stalled");
            }
            engine_.run_one_for(std::chrono::milliseconds(5));
        }
    }

    asio::io_context engine_{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_ = asio::make_work_guard(engine_);
    std::shared_ptr<Executor> engineExecutor_ = AsioExecutor::onContext(engine_);
    std::unique_ptr<NetworkContext> hostNetwork_;
    std::unique_ptr<NetworkContext> phoneNetwork_;
    std::set<int> hostThreads_;
    std::set<int> phoneThreads_;
    std::unique_ptr<TlsListener> listener_;
    std::shared_ptr<Peer> client_;
    std::shared_ptr<Peer> host_;
    std::uint64_t received_ = 0;
    std::uint64_t receivedBytes_ = 0;
    SharedBytes payload_;
    Peer::VideoForm form_ = Peer::VideoForm::jsonWhole;
    std::uint64_t sent_ = 0;
    std::atomic<std::uint64_t> done_{0};
    std::uint64_t target_ = 0;
    int window_ = 1;
};

struct Workload {
    std::size_t frameSize;
    Peer::VideoForm form;
    std::size_t totalBytes;
};

std::uint64_t frameCount(const Workload& w) {
    return (w.totalBytes + w.frameSize - 1) / w.frameSize;
}

// Ours, in the calling process: sender, receiver and engine milliseconds
// per megabyte, and megabytes per second.
std::vector<double> ours(const Workload& w) {
    LoopbackPair pair;
    const SharedBytes payload = std::make_shared<const Bytes>(w.frameSize, 0x5A);
    // A peer takes at most three chunked frames at a time.
    const int window = w.form == Peer::VideoForm::jsonWhole ? 16 : 3;
    pair.transfer(payload, w.form, std::max<std::uint64_t>(frameCount(w) / 16, 4), window); // warm-up
    const std::uint64_t count = frameCount(w);
    const auto cost = pair.transfer(payload, w.form, count, window);
    const double mb = static_cast<double>(count * w.frameSize) / megabyte;
    return {cost.sender * 1000 / mb, cost.receiver * 1000 / mb, cost.engine * 1000 / mb, mb / cost.wall};
}

// A TCP port nobody listens on now (the benchmark runs in a network
// namespace of its own, so nobody takes it in between).
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

bool listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.size() >= 5 && local.substr(local.size() - 5) == hex && state == "0A") {
            return true;
        }
    }
    return false;
}

// A file of `size` bytes in memory, for s_client's standard input.
std::string inputFile(std::size_t size) {
    const std::string path =
        "/dev/shm/halvorine-transport-" + std::to_string(::getpid()) + "-" + std::to_string(size) + ".bin";
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, 'Z');
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

// One s_server / s_client pair moving `size` bytes from the client to the
// server; the CPU seconds of each.
std::pair<double, double> commandLinePair(std::size_t size) {
    const auto sides = bench::twoSides();
    const auto pinned = [&sides](std::size_t side) {
        const std::vector<int>& cores = side == 0 ? sides.first : sides.second;
        return cores.empty() ? std::string("exec ") : "exec taskset -c " + bench::coreList(cores) + " ";
    };
    const std::string suite =
        " -psk " + std::string(commandLineKey) + " -psk_identity bench -tls1_2 -cipher PSK-AES128-GCM-SHA256";
    const int port = freePort();
    int keepOpen[2];
    if (::pipe(keepOpen) != 0) {
        return {0, 0};
    }
    // Its standard input stays open, or it would end at once.
    const pid_t server =
        bench::spawn(pinned(1) + "openssl s_server -accept 127.0.0.1:" + std::to_string(port) +
                         " -nocert -naccept 1 -ign_eof" + suite,
                     keepOpen[0]);
    ::close(keepOpen[0]);
    for (int i = 0; i < 500 && !listening(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string input = inputFile(size);
    const int in = ::open(input.c_str(), O_RDONLY);
    const pid_t client =
        bench::spawn(pinned(0) + "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                         " -quiet -no_ign_eof" + suite,
                     in);
    ::close(in);
    const bench::ProgramRun sent = bench::finish(client);
    ::close(keepOpen[1]);
    const bench::ProgramRun received = bench::finish(server);
    std::remove(input.c_str());
    if (sent.status != 0) {
        return {0, 0};
    }
    return {sent.cpuSeconds, received.cpuSeconds};
}

// The smaller of each figure of two measurements; the other when one of
// them failed.
std::vector<double> best(const std::vector<double>& a, const std::vector<double>& b, std::size_t fastest) {
    if (a.empty() || b.empty()) {
        return a.empty() ? b : a;
    }
    std::vector<double> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A rate is best when largest.
        out[i] = i == fastest ? std::max(a[i], b[i]) : std::min(a[i], b[i]);
    }
    return out;
}

// Rounds of each measurement: on a machine others use too, the best of
// five is still the cost of the work itself.
constexpr int rounds = 5;

void transport(benchmark::State& state, Workload w) {
    std::vector<double> programs;
    std::vector<double> glibc;
    std::vector<double> openssl;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            programs = best(programs,
                            bench::inChild(bench::Malloc::programs, MallocPolicy::useProgramsPolicy,
                                           [&] { return ours(w); }),
                            3);
            glibc = best(glibc,
                         bench::inChild(bench::Malloc::glibcDefault, MallocPolicy::useProgramsPolicy,
                                        [&] { return ours(w); }),
                         3);
            const auto moved = frameCount(w) * w.frameSize;
            const auto full = commandLinePair(moved);
            const auto empty = commandLinePair(0);
            const double mb = static_cast<double>(moved) / megabyte;
            if (full.first > 0 && empty.first > 0) {
                openssl = best(
                    openssl,
                    {(full.first - empty.first) * 1000 / mb, (full.second - empty.second) * 1000 / mb}, 2);
            }
        }
    }
    if (programs.size() != 4 || glibc.size() != 4 || openssl.size() != 2 || openssl[0] <= 0 ||
        openssl[1] <= 0) {
        state.SkipWithError("a measurement failed");
        return;
    }
    state.counters["send_ms_per_MB"] = programs[0];
    state.counters["recv_ms_per_MB"] = programs[1];
    state.counters["engine_ms_per_MB"] = programs[2];
    state.counters["MB_per_s"] = programs[3];
    state.counters["openssl_send_ms_per_MB"] = openssl[0];
    state.counters["openssl_recv_ms_per_MB"] = openssl[1];
    state.counters["send_to_openssl"] = programs[0] / openssl[0];
    state.counters["recv_to_openssl"] = programs[1] / openssl[1];
    state.counters["default_send_ms_per_MB"] = glibc[0];
    state.counters["default_recv_ms_per_MB"] = glibc[1];
    state.counters["default_send_to_programs"] = glibc[0] / programs[0];
    state.counters["default_recv_to_programs"] = glibc[1] / programs[1];
}

constexpr std::size_t wholeBytes = 256u << 20;
// Chunks are paced at four 32 KiB chunks per millisecond by design.
constexpr std::size_t chunkedBytes = 64u << 20;

// The form a session without chunking receives: one message per frame.
BENCHMARK_CAPTURE(transport, whole_64KiB, Workload{64 * 1024, Peer::VideoForm::jsonWhole, wholeBytes})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport, whole_512KiB, Workload{512 * 1024, Peer::VideoForm::jsonWhole, wholeBytes})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport, whole_4MiB, Workload{4 * 1024 * 1024, Peer::VideoForm::jsonWhole, wholeBytes})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(transport, chunked_512KiB,
                  Workload{512 * 1024, Peer::VideoForm::binaryChunked, chunkedBytes})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
