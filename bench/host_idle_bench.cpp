// What a connected phone costs the host while nothing on the screen moves:
// halvorine-host on an Xvfb of the bench's own with halvorine-phone in a
// session, each a process of its own. Once the first pictures are through,
// the host's CPU time over a stretch of a still screen is its share of one
// core (host_pct); the X server's share beside it (xserver_pct), since every
// request the host makes costs the server too. The argument is whether the
// phone asks for the host's sound (1) or not (0).
//
// Needs the private test services (the Secret Service, PulseAudio and
// Xvfb): run it as `scripts/test-services build/default/bench/bench_host_idle`.
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "host_process.hpp"
#include "phone_state.hpp"
#include "xvfb_server.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace halvorine;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough for a one-second tick to count many times over.
constexpr auto stillStretch = std::chrono::seconds(30);
// The first pictures, the encoders' start and the phone's first answers
// are not what a still screen costs.
constexpr auto settling = std::chrono::seconds(3);

// A folder of the bench's own, removed with what it holds.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "host-idle-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

void BM_StillScreenWithAPhone(benchmark::State& state) {
    if (!std::getenv("HALVORINE_IN_NETNS") || !std::getenv("HALVORINE_SECRET_SERVICE")) {
        state.SkipWithError("needs the Secret Service: run under scripts/test-services");
        return;
    }
    const bool audio = state.range(0) != 0;
    Scratch folder;
    bench::XvfbServer display(1920, 1080);
    if (display.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }

    const DeviceCredential device(Uuid::random(), "Idle Phone", Pairing::generateCode(), 0);
    const HostRegistration registration(Uuid::random(), {device});
    SecretServiceStore store;
    VemoKeychain::save(store, registration, VemoKeychain::hostAccount);
    phone::PhoneState phoneState{.deviceID = device.id(), .name = device.name(), .host = std::nullopt};
    phoneState.host = RegisteredMac(registration.id(), "Bench Host", "127.0.0.1", device);
    phoneState.save(folder.file("phone.json"));

    testing::HostProcess host({"--port", "0", "--display", display.display()});
    const auto listening = host.lineStartingWith("listening: ");
    if (!listening) {
        state.SkipWithError("the host did not start listening");
        return;
    }
    const std::string port = listening->substr(listening->rfind(' ') + 1);

    for (auto _ : state) {
        testing::HostProcess phone({"session", "--state", folder.file("phone.json"), "--host", "127.0.0.1",
                                    "--port", port, "--audio", audio ? "on" : "off"},
                                   {.program = HALVORINE_PHONE});
        if (!phone.lineStartingWith("{\"welcome\"") || !host.lineStartingWith("captures: 1")) {
            state.SkipWithError("the phone was not welcomed, or no capture began");
            break;
        }
        std::this_thread::sleep_for(settling);
        const double hostBefore = bench::processCpuMilliseconds(host.pid());
        const double serverBefore = display.cpuMilliseconds();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(stillStretch);
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["host_pct"] = 100 * (bench::processCpuMilliseconds(host.pid()) - hostBefore) / wall;
        state.counters["xserver_pct"] = 100 * (display.cpuMilliseconds() - serverBefore) / wall;
        phone.stop(SIGINT);
    }
    host.stop(SIGTERM);
}
// A phone that does not ask for sound, and one that does (the system audio
// is then recorded and sent, silence included).
BENCHMARK(BM_StillScreenWithAPhone)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
