// halvorine-host and halvorine-phone as the process benchmarks run them, each
// a process of its own inside the test services: phones paired before the
// host starts (a registry in the Secret Service, a state file for each
// phone), the host listening on a free port of an X display of the bench's
// own, and phones opened against it.
//
// A program's output is read as it comes (testing::ChildProcess), so a
// program that writes while the bench looks elsewhere never stops on a full
// pipe: that would measure the bench, not the program.
#pragma once

#include "child_process.hpp"
#include "halvorine/core/pairing/host_registration.hpp"
#include "halvorine/core/pairing/pairing.hpp"
#include "halvorine/core/pairing/vemo_keychain.hpp"
#include "halvorine/platform/secret_service_store.hpp"
#include "phone_state.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::bench {

// Whether the test services run (the Secret Service and the network
// namespace); the benchmark is skipped with a word when not.
inline bool servicesRunning(benchmark::State& state) {
    if (std::getenv("HALVORINE_IN_NETNS") && std::getenv("HALVORINE_SECRET_SERVICE")) {
        return true;
    }
    state.SkipWithError("needs the Secret Service: run under scripts/test-services");
    return false;
}

// The host and phone programs to measure: the ones built beside the bench,
// or another build's named by BENCH_HOST and BENCH_PHONE.
inline std::string hostProgram() {
    const char* set = std::getenv("BENCH_HOST");
    return set && set[0] ? set : HALVORINE_HOST;
}

inline std::string phoneProgram() {
    const char* set = std::getenv("BENCH_PHONE");
    return set && set[0] ? set : HALVORINE_PHONE;
}

// A folder of the bench's own, removed with what it holds.
class Scratch {
  public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-XXXXXX").string();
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

// A program with its standard output, and its standard error when asked,
// read line by line as it comes; standard input is /dev/null. Killed when it
// goes, unless it was stopped.
class Program : public testing::ChildProcess {
  public:
    explicit Program(std::vector<std::string> arguments, bool withErrors = false)
        : ChildProcess(std::move(arguments),
                       {.errors = withErrors ? testing::ChildOptions::Errors::withOutput
                                             : testing::ChildOptions::Errors::discarded}) {}

    // A line of /proc/<pid>/status in MiB ("VmRSS", "VmHWM"), or -1.
    double statusMiB(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field + ":", 0) == 0) {
                return std::atof(line.c_str() + field.size() + 1) / 1024.0;
            }
        }
        return -1;
    }
    double residentMiB() const { return statusMiB("VmRSS"); }
    // The largest resident size since the start, or since resetPeak().
    double peakMiB() const { return statusMiB("VmHWM"); }
    void resetPeak() const { std::ofstream("/proc/" + std::to_string(pid()) + "/clear_refs") << "5"; }
};

// Phones paired with a host before it starts: the host's registry, with the
// first phone as its control device, in the test services' Secret Service,
// and for each phone the state file halvorine-phone reads.
class PairedPhones {
  public:
    PairedPhones(const Scratch& folder, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            devices_.emplace_back(Uuid::random(), name, Pairing::generateCode(), 0);
        }
        // Test-only secrets.
        const HostRegistration registration(Uuid::random(), devices_);
        SecretServiceStore store;
        VemoKeychain::save(store, registration, VemoKeychain::hostAccount);
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            phone::PhoneState state{
                .deviceID = devices_[i].id(), .name = devices_[i].name(), .host = std::nullopt};
            state.host = RegisteredMac(registration.id(), "Bench Host", "127.0.0.1", devices_[i]);
            files_.push_back(folder.file("phone-" + std::to_string(i) + ".json"));
            state.save(files_.back());
        }
    }

    const DeviceCredential& device(std::size_t i) const { return devices_.at(i); }
    const std::string& stateFile(std::size_t i) const { return files_.at(i); }

  private:
    std::vector<DeviceCredential> devices_;
    std::vector<std::string> files_;
};

// halvorine-host on `display`, its standard error with its output, started
// listening on a free port (none: it did not say it was within 20 s).
class Host : public Program {
  public:
    explicit Host(const std::string& display, std::vector<std::string> more = {})
        : Program(arguments(display, std::move(more)), true) {
        if (const auto listening = lineStartingWith("listening: ", std::chrono::seconds(20))) {
            port_ = static_cast<std::uint16_t>(std::stoi(listening->substr(listening->rfind(' ') + 1)));
        }
    }

    std::optional<std::uint16_t> port() const { return port_; }

  private:
    static std::vector<std::string> arguments(const std::string& display, std::vector<std::string> more) {
        std::vector<std::string> all{hostProgram(), "--port", "0", "--display", display};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    std::optional<std::uint16_t> port_;
};

// halvorine-host on `display`, an X server of the bench's own (empty when
// it did not start), listening; none, and the benchmark skipped with the
// reason, when the X server or the host did not start.
inline std::unique_ptr<Host> hostOrSkip(benchmark::State& state, const std::string& display,
                                        std::vector<std::string> more = {}) {
    if (display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return nullptr;
    }
    auto host = std::make_unique<Host>(display, std::move(more));
    if (!host->port()) {
        state.SkipWithError("the host did not start listening");
        return nullptr;
    }
    return host;
}

// halvorine-phone in a session with `host` as paired phone `index`, with
// `more` arguments ("--seconds", "--audio", "--input", ...). Its output is
// one JSON line per welcome and a summary at the end.
class Phone : public Program {
  public:
    Phone(const PairedPhones& phones, std::size_t index, std::uint16_t port,
          std::vector<std::string> more = {})
        : Program(arguments(phones, index, port, std::move(more))) {}

    // Its first welcome, within `limit`.
    bool welcomed(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return lineStartingWith("{\"welcome\"", limit).has_value();
    }

  private:
    static std::vector<std::string> arguments(const PairedPhones& phones, std::size_t index,
                                              std::uint16_t port, std::vector<std::string> more) {
        std::vector<std::string> all{phoneProgram(), "session",   "--state", phones.stateFile(index),
                                     "--host",       "127.0.0.1", "--port",  std::to_string(port)};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

} // namespace halvorine::bench
