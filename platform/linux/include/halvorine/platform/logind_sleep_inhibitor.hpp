#pragma once

#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace halvorine {

// The idle-sleep inhibitor of systemd-logind: a "block" lock on "idle",
// held as long as its file descriptor is open. The descriptor is never
// inherited by programs we start, which would otherwise keep the computer
// awake after we let go.
//
// Each acquire opens its own bus connection, so a logind that was restarted
// is found again, and asks on a thread of the inhibitor's own, waiting no
// longer than `timeout` for the answer; without logind (or without a system
// bus), or without an answer in time, the hold is null.
class LogindSleepInhibitor : public SleepInhibitor {
  public:
    struct Options {
        // The bus to find logind on; empty for the system bus.
        std::string busAddress;
        std::chrono::milliseconds timeout = std::chrono::seconds(3);
    };

    LogindSleepInhibitor() : LogindSleepInhibitor(Options{}) {}
    explicit LogindSleepInhibitor(Options options)
        : options_(std::move(options)), worker_(std::make_unique<ThreadExecutor>("halvorine-logind")) {}

    void acquire(const std::string& why, OnAcquired done) override;

  private:
    Options options_;
    std::unique_ptr<ThreadExecutor> worker_;
};

} // namespace halvorine
