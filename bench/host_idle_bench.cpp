// What a connected phone costs the host while nothing on the screen moves:
// halvorine-host on an Xvfb of the bench's own with halvorine-phone in a
// session, each a process of its own. Once the first pictures are through,
// the host's CPU time over a stretch of a still screen is its share of one
// core (host_pct); the X server's share beside it (xserver_pct), since every
// request the host makes costs the server too. The argument says what is
// done with sound: 0, the phone does not ask for it; 1, it does; 2, the host
// has no sound server to record from (the engine records the system's sound
// while any phone is connected, whether one asked for it or not, so this is
// what the rest of the host costs).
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
#include <utility>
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
    const bool audio = state.range(0) == 1;
    // A sound server nobody answers at, for the start of the host only.
    struct SoundServer {
        explicit SoundServer(bool present) {
            if (const char* was = std::getenv("PULSE_SERVER")) {
                saved = was;
            }
            if (!present) {
                ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
            }
        }
        ~SoundServer() {
            if (saved) {
                ::setenv("PULSE_SERVER", saved->c_str(), 1);
            } else {
                ::unsetenv("PULSE_SERVER");
            }
        }
        std::optional<std::string> saved;
    };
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

    std::optional<SoundServer> sound(std::in_place, state.range(0) != 2);
    testing::HostProcess host({"--port", "0", "--display", display.display()});
    sound.reset();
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
// A phone that does not ask for sound, one that does (the system audio is
// then sent, silence included), and a host with no sound to record.
BENCHMARK(BM_StillScreenWithAPhone)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
