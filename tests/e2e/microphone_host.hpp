#pragma once

#include "private_pulse.hpp"
#include "test_services.hpp"

#include <filesystem>
#include <string>

namespace halvorine::testing {

inline const std::string sinkName = "app.halvorine.microphone.device";
inline const std::string loopbackName = "app.halvorine.microphone.loopback";
inline const std::string sourceName = "app.halvorine.microphone.source";

// halvorine-microphone-host on a test's own sound server, with its lock in
// `runtime`; ended with SIGTERM when it goes.
class MicrophoneHost {
  public:
    MicrophoneHost(const PrivatePulse& pulse, const std::filesystem::path& runtime)
        : process_({HALVORINE_MICROPHONE_HOST, "--module", HALVORINE_MICROPHONE_MODULE, "--runtime-dir",
                    runtime.string(), "--server", pulse.server()},
                   {}) {}
    bool started() const { return process_.started(); }
    int stop() { return process_.stop(); }
    pid_t pid() const { return process_.pid(); }

  private:
    Child process_;
};

} // namespace halvorine::testing
