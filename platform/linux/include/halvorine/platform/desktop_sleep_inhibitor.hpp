#pragma once

#include "halvorine/core/base/thread_executor.hpp"
#include "halvorine/engine/ports/sleep_inhibitor.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace halvorine {

// The desktop's own inhibitor of idling and suspend, on the session bus: the
// one its power manager reads before it suspends the computer by itself,
// which logind's lock does not stop. Asks, in this order, the first that
// answers: the desktop portal's Inhibit (idle and suspend), GNOME's session
// manager (idle and suspend), the freedesktop screen saver.
//
// The hold keeps its own bus connection, since the desktops let go of an
// inhibitor whose caller leaves the bus; releasing it asks the desktop to
// let go and leaves without waiting for the answer. Each acquire asks on a
// thread of the inhibitor's own and waits no longer than `timeout` in all;
// without a session bus, a desktop inhibitor or an answer in time, the hold
// is null.
class DesktopSleepInhibitor : public SleepInhibitor {
  public:
    struct Options {
        // The bus to find the desktop on; empty for the session bus.
        std::string busAddress;
        std::chrono::milliseconds timeout = std::chrono::seconds(3);
    };

    DesktopSleepInhibitor() : DesktopSleepInhibitor(Options{}) {}
    explicit DesktopSleepInhibitor(Options options)
        : options_(std::move(options)), worker_(std::make_unique<ThreadExecutor>("halvorine-desk")) {}

    void acquire(const std::string& why, OnAcquired done) override;

  private:
    Options options_;
    std::unique_ptr<ThreadExecutor> worker_;
};

} // namespace halvorine
