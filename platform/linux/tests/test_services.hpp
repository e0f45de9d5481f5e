#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// What the tests of the adapters need from scripts/test-services: which
// services it started, and processes and buses of a test's own.
namespace halvorine::testing {

std::string env(const char* name);

// Outside scripts/test-services a test that needs one of its services is
// skipped; under it, a service that did not start fails the test by name.
#define HALVORINE_NEED_SERVICE(flag, what)                                                                   \
    do {                                                                                                     \
        if (::halvorine::testing::env("HALVORINE_STATE_DIR").empty()) {                                      \
            GTEST_SKIP() << "needs " what ": run under scripts/test-services";                               \
        }                                                                                                    \
        if (::halvorine::testing::env(flag).empty()) {                                                       \
            FAIL() << what " did not start under scripts/test-services (" flag " is not set)";               \
        }                                                                                                    \
    } while (false)

// Polls `done` until it holds or `bound` passes; whether it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));

// A program started by a test, ended (SIGTERM) when this is destroyed.
class Child {
  public:
    // `environment`: variables set on top of ours. With `captureOutput`, the
    // child's standard output can be read with readLine().
    Child(const std::vector<std::string>& argv,
          const std::vector<std::pair<std::string, std::string>>& environment, bool captureOutput = false);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // One line of output, without its newline; empty at end of output.
    std::string readLine();
    // The read end of the child's standard output, with captureOutput.
    int output() const { return output_; }
    // Ends the child with SIGTERM and waits for it: its exit status when it
    // exited of its own accord, -1 when a signal ended it. Once only.
    int stop();
    // Whether the child has ended, without waiting: its status as stop()
    // gives it, or none while it runs.
    std::optional<int> ended();

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// A D-Bus daemon of the test's own, on the configuration of the test
// services: nothing is on it but what the test puts there.
class PrivateBus {
  public:
    PrivateBus();
    const std::string& address() const { return address_; }

  private:
    Child daemon_;
    std::string address_;
};

} // namespace halvorine::testing
