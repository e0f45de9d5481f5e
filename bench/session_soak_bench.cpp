// Connect, authenticate and disconnect a phone 1,000 times against the
// session registry behind a loopback TLS listener, and report open file
// descriptors and resident memory before and after: a leak of a socket, a
// peer, a timer or a session record shows as growth.
#include "halvorine/core/net/asio_connection.hpp"
#include "halvorine/core/net/asio_executor.hpp"
#include "halvorine/core/net/network_context.hpp"
#include "halvorine/core/net/tls_listener.hpp"
#include "halvorine/core/net/tls_parameters.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/session/host_sessions.hpp"
#include "halvorine/core/testing/test_phone.hpp"

#include <asio.hpp>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace halvorine;

namespace {

int openDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(dir);
    }
    return count - 1; // the directory's own descriptor
}

double residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024;
}

class SoakRig {
  public:
    SoakRig() {
        listener_ = std::make_unique<TlsListener>(network_, TestPhone::parameters(device_), "127.0.0.1", 0);
        listener_->start(engineExecutor_,
                         [this](std::shared_ptr<PeerConnection> c) { sessions_->accept(std::move(c)); });
    }

    ~SoakRig() {
        listener_.reset();
        sessions_->stop();
        engine_.poll();
        sessions_.reset();
    }

    // One phone in, welcomed, out again, and the registry empty.
    void cycle() {
        auto phone = std::make_unique<testing::TestPhone>(
            AsioConnection::connect(network_, TestPhone::parameters(device_), "127.0.0.1", listener_->port()),
            engineExecutor_, device_);
        runUntil([&] { return phone->admitted(); });
        phone->peer->cancel();
        runUntil([&] { return phone->closed() && sessions_->count() == 0; });
    }

  private:
    using TestPhone = testing::TestPhone;

    template <class Done> void runUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("session cycle stalled");
            }
            engine_.run_one_for(std::chrono::milliseconds(5));
        }
    }

    // A test-only secret.
    const DeviceCredential device_{*Uuid::parse("6F1C0E9A-4B1D-4C55-9A0E-3D2F1B7C8E01"), "Soak phone",
                                   "0f1e2d3c4b5a69788796a5b4c3d2e1f0", 1000};
    asio::io_context engine_;
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_ = asio::make_work_guard(engine_);
    std::shared_ptr<Executor> engineExecutor_ = AsioExecutor::onContext(engine_);
    NetworkContext network_{2};
    std::shared_ptr<HostSessions> sessions_ = HostSessions::create(
        HostRegistration(*Uuid::parse("8F3C2B1A-0D4E-4F5A-9B6C-7D8E9F0A1B2C"), {device_}), engineExecutor_);
    std::unique_ptr<TlsListener> listener_;
};

void BM_SessionSoak(benchmark::State& state) {
    SoakRig rig;
    // Warm-up: the first cycles fill the allocator's and OpenSSL's caches
    // once; growth after them is what would repeat.
    for (int i = 0; i < 20; ++i) {
        rig.cycle();
    }
    const int descriptorsBefore = openDescriptors();
    const double residentBefore = residentKiB();
    const auto cycles = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < cycles; ++i) {
            rig.cycle();
        }
    }
    state.counters["fds_before"] = descriptorsBefore;
    state.counters["fds_after"] = openDescriptors();
    state.counters["rss_kib_before"] = residentBefore;
    state.counters["rss_kib_after"] = residentKiB();
    state.counters["cycles_per_second"] =
        benchmark::Counter(static_cast<double>(cycles * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionSoak)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
