// Video payloads through a host and a client peer over loopback TLS, beside
// what OpenSSL's own AES-128-GCM does on one core of the same machine
// (`openssl speed -evp aes-128-gcm`), the ceiling for the cipher alone.
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/peer.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing.hpp"

#include <asio.hpp>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sstream>
#include <stdexcept>

using namespace halvorine;

namespace {

// Frame-sized buffers would otherwise come fresh from mmap each time, and
// touching new pages costs more than the copies and the cipher together.
const bool mallocKeepsPages = [] {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    return true;
}();

// One connected pair for the whole run; events run on this thread.
class LoopbackPair {
  public:
    LoopbackPair() {
        const auto parameters = Pairing::parameters(std::string_view(Pairing::generateCode()));
        listener_ = std::make_unique<TlsListener>(network_.context(), parameters, "127.0.0.1", 0);
        std::shared_ptr<PeerConnection> accepted;
        listener_->start(engineExecutor_,
                         [&](std::shared_ptr<PeerConnection> c) { accepted = std::move(c); });
        client_ = Peer::create(
            AsioConnection::connect(network_.context(), parameters, "127.0.0.1", listener_->port()),
            Peer::Role::client, engineExecutor_);
        int ready = 0;
        client_->onReady = [&] { ++ready; };
        client_->onFrame = [this](Wire::Kind, ByteView payload) {
            ++received_;
            receivedBytes_ += payload.size();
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
        host_.reset();
        client_.reset();
        engine_.poll();
    }

    // Sends `count` payloads and waits until the client has them all.
    void transfer(const SharedBytes& payload, int count, Peer::VideoForm form) {
        const auto target = received_ + static_cast<std::uint64_t>(count);
        for (int i = 0; i < count; ++i) {
            host_->sendVideoPayload(payload, form);
        }
        runUntil([&] { return received_ >= target; });
    }

  private:
    template <class Done> void runUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("loopback transfer stalled");
            }
            engine_.run_one_for(std::chrono::milliseconds(5));
        }
    }

    asio::io_context engine_;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_ = asio::make_work_guard(engine_);
    std::shared_ptr<Executor> engineExecutor_ = AsioExecutor::onContext(engine_);
    NetworkContext network_{2};
    std::unique_ptr<TlsListener> listener_;
    std::shared_ptr<Peer> client_;
    std::shared_ptr<Peer> host_;
    std::uint64_t received_ = 0;
    std::uint64_t receivedBytes_ = 0;
};

LoopbackPair& pair() {
    static LoopbackPair instance;
    return instance;
}

void transfer(benchmark::State& state, Peer::VideoForm form) {
    auto& p = pair();
    const auto payload = std::make_shared<const Bytes>(static_cast<std::size_t>(state.range(0)), 0x5A);
    // A peer takes at most three chunked frames at a time.
    const int perIteration = form == Peer::VideoForm::jsonWhole ? 8 : 3;
    for (auto _ : state) {
        p.transfer(payload, perIteration, form);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * perIteration *
                            static_cast<std::int64_t>(payload->size()));
}

// The form a session without chunking receives: one message per frame.
void BM_LoopbackVideo(benchmark::State& state) {
    transfer(state, Peer::VideoForm::jsonWhole);
}
BENCHMARK(BM_LoopbackVideo)->Arg(64 * 1024)->Arg(512 * 1024)->Arg(4 * 1024 * 1024)->UseRealTime();

// Chunked and paced: at most four 32 KiB chunks per millisecond by design,
// so this one shows the pacing, not the machine.
void BM_LoopbackVideoChunked(benchmark::State& state) {
    transfer(state, Peer::VideoForm::binaryChunked);
}
BENCHMARK(BM_LoopbackVideoChunked)->Arg(512 * 1024)->UseRealTime();

// OpenSSL's figure for 16 KiB blocks (the TLS record size) on one core, in
// bytes per second, as the counter "openssl_bytes_per_second".
void BM_OpenSslSpeedAes128Gcm(benchmark::State& state) {
    double bytesPerSecond = 0;
    for (auto _ : state) {
        FILE* pipe = ::popen("openssl speed -evp aes-128-gcm -bytes 16384 -seconds 1 2>/dev/null", "r");
        if (!pipe) {
            state.SkipWithError("cannot run openssl speed");
            return;
        }
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            std::istringstream in(line);
            std::string name;
            std::string thousands;
            if (in >> name >> thousands && name == "AES-128-GCM" && !thousands.empty() &&
                thousands.back() == 'k') {
                bytesPerSecond = std::strtod(thousands.c_str(), nullptr) * 1000;
            }
        }
        ::pclose(pipe);
    }
    if (bytesPerSecond <= 0) {
        state.SkipWithError("no AES-128-GCM figure from openssl speed");
        return;
    }
    state.counters["openssl_bytes_per_second"] = bytesPerSecond;
}
BENCHMARK(BM_OpenSslSpeedAes128Gcm)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
