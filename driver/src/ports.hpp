#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorine::driver {

// Host clock ticks convert to nanoseconds as ticks × numer ÷ denom.
struct Timebase {
    std::uint32_t numer = 1;
    std::uint32_t denom = 1;
};

class HostClock {
  public:
    virtual ~HostClock() = default;
    virtual std::uint64_t now() = 0;
    virtual Timebase timebase() = 0;
};

// Runs work later, one task at a time and never on the caller's thread, so
// host calls made from it cannot re-enter a caller that holds a lock.
class DeferredQueue {
  public:
    virtual ~DeferredQueue() = default;
    void post(std::function<void()> task) { postAfter(std::chrono::nanoseconds::zero(), std::move(task)); }
    virtual void postAfter(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
    // Drops every task that has not started yet.
    virtual void cancelPending() = 0;
};

class DriverLog {
  public:
    virtual ~DriverLog() = default;
    // A line for the system log at notice level.
    virtual void notice(std::string_view line) = 0;
    // Debugging output on the standard error stream.
    virtual void debug(std::string_view line) = 0;
};

class ResourceLocator {
  public:
    virtual ~ResourceLocator() = default;
    // The URL of a resource of the bundle with that identifier; none when the
    // bundle or the resource is missing.
    virtual std::optional<std::string> resourceURL(std::string_view bundleID, std::string_view resource) = 0;
};

struct Ports {
    HostClock* clock = nullptr;
    DeferredQueue* queue = nullptr;
    DriverLog* log = nullptr;
    ResourceLocator* resources = nullptr;
};

// The ports the driver uses now: the Linux adapters unless a test set others.
const Ports& ports();
// Replaces the ports; only while no operation runs (between tests).
void setPorts(const Ports& replacement);
// The process's Linux adapters, created on first use.
Ports linuxPorts();

} // namespace halvorine::driver
