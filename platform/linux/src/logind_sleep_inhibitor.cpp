#include "halvorine/platform/logind_sleep_inhibitor.hpp"

#include "sd_bus_handles.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace halvorine {
namespace {

class FdHold : public SleepInhibitor::Hold {
  public:
    explicit FdHold(int fd) : fd_(fd) {}
    FdHold(const FdHold&) = delete;
    FdHold& operator=(const FdHold&) = delete;
    ~FdHold() override { ::close(fd_); }

  private:
    int fd_;
};

// Without a system bus, or with nobody on it called logind, there is no
// logind to ask.
SleepInhibitor::Answer take(const LogindSleepInhibitor::Options& options, const std::string& why) {
    const auto deadline = sdbus::Clock::now() + options.timeout;
    const sdbus::Bus bus = sdbus::connect(options.busAddress);
    if (!bus) {
        return {nullptr, true};
    }
    bool missing = false;
    const sdbus::Message reply = sdbus::call(
        bus.get(),
        {"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit"},
        [&](sd_bus_message* call) {
            return sd_bus_message_append(call, "ssss", "idle", "Halvorine", why.c_str(), "block");
        },
        deadline, &missing);
    int fd = -1;
    if (!reply || sd_bus_message_read(reply.get(), "h", &fd) < 0) {
        return {nullptr, missing};
    }
    // The reply owns the descriptor it carries and closes it with the
    // message; our copy must not leak into children.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        return {};
    }
    return {std::make_unique<FdHold>(own)};
}

} // namespace

void LogindSleepInhibitor::acquire(const std::string& why, OnAcquired done) {
    worker_->post([options = options_, why, done = std::move(done)] { done(take(options, why)); });
}

} // namespace halvorine
