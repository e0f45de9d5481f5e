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

} // namespace

std::unique_ptr<SleepInhibitor::Hold> LogindSleepInhibitor::acquire(const std::string& why) {
    const sdbus::Bus bus = sdbus::connect(options_.busAddress);
    if (!bus) {
        return nullptr;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    const int called = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "Inhibit", &error, &raw, "ssss",
                                          "idle", "Halvorine", why.c_str(), "block");
    sd_bus_error_free(&error);
    if (called < 0) {
        return nullptr;
    }
    const sdbus::Message reply(raw);
    int fd = -1;
    if (sd_bus_message_read(raw, "h", &fd) < 0) {
        return nullptr;
    }
    // The reply owns the descriptor it carries and closes it with the
    // message; our copy must not leak into children.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        return nullptr;
    }
    return std::make_unique<FdHold>(own);
}

} // namespace halvorine
