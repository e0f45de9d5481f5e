#pragma once

#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <memory>
#include <string>

namespace halvorine {

// The idle-sleep inhibitor of systemd-logind: a "block" lock on "idle",
// held as long as its file descriptor is open. The descriptor is never
// inherited by programs we start, which would otherwise keep the computer
// awake after we let go.
//
// Each acquire opens its own bus connection, so a logind that was restarted
// is found again; without logind (or without a system bus) acquire gives
// null.
class LogindSleepInhibitor : public SleepInhibitor {
  public:
    struct Options {
        // The bus to find logind on; empty for the system bus.
        std::string busAddress;
    };

    LogindSleepInhibitor() = default;
    explicit LogindSleepInhibitor(Options options) : options_(std::move(options)) {}

    std::unique_ptr<Hold> acquire(const std::string& why) override;

  private:
    Options options_;
};

} // namespace halvorine
