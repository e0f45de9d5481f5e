#include "io_pump.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <tuple>
#include <unistd.h>

namespace halvorine::driver {
namespace {

constexpr double nanosecondsPerSecond = 1e9;
// A host that fell this far behind (a stopped process, a machine that
// slept) starts again at the present instead of catching up in a burst.
constexpr double largestLag = 2048;

std::uint64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleepUntil(std::uint64_t hostTime) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(hostTime / 1000000000u);
    until.tv_nsec = static_cast<long>(hostTime % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

IoPump::IoPump(PluginDevice& device) : device_(device) {}

IoPump::~IoPump() {
    stop();
    takeAttached();
    for (int fd : {sinkFd_, sourceFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void IoPump::attach(int sinkFd, int sourceFd) {
    std::lock_guard lock(mutex_);
    if (attached_) {
        ::close(attached_->first);
        ::close(attached_->second);
    }
    attached_ = {sinkFd, sourceFd};
    attachedWaiting_ = true;
}

void IoPump::takeAttached() {
    std::lock_guard lock(mutex_);
    if (!attached_) {
        return;
    }
    for (int fd : {sinkFd_, sourceFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    std::tie(sinkFd_, sourceFd_) = *std::exchange(attached_, std::nullopt);
    attachedWaiting_ = false;
    partial_.clear();
}

bool IoPump::start() {
    if (thread_.joinable()) {
        return true;
    }
    if (!begin()) {
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void IoPump::stop() {
    if (!thread_.joinable()) {
        return;
    }
    stopping_ = true;
    thread_.join();
    device_.stopIO();
}

bool IoPump::begin() {
    const auto rate = device_.nominalRate();
    if (!rate || !device_.startIO()) {
        return false;
    }
    ticksPerFrame_ = nanosecondsPerSecond / *rate;
    const auto stamp = device_.zeroTimeStamp();
    if (!stamp) {
        device_.stopIO();
        return false;
    }
    nextSample_ = stamp->sampleTime;
    return true;
}

void IoPump::run() {
    std::vector<float> toDevice(cycleFrames * 2);
    std::vector<float> fromDevice(cycleFrames * 2);
    while (!stopping_) {
        const auto stamp = device_.zeroTimeStamp();
        if (!stamp) {
            return;
        }
        // The cycle covers the frames from nextSample_ on, and runs once the
        // last of them has passed.
        const double end = nextSample_ + cycleFrames;
        const double due = static_cast<double>(stamp->hostTime) + (end - stamp->sampleTime) * ticksPerFrame_;
        if (due > 0) {
            sleepUntil(static_cast<std::uint64_t>(due));
        }
        const double present =
            stamp->sampleTime + static_cast<double>(monotonicNow() - stamp->hostTime) / ticksPerFrame_;
        if (present - end > largestLag) {
            nextSample_ = std::floor(present) - cycleFrames;
        }

        if (attachedWaiting_) {
            takeAttached();
        }
        readSink(toDevice);
        device_.write(nextSample_, toDevice);
        device_.read(nextSample_, fromDevice);
        // Never more than a pipe page: the pipe takes all of it or none.
        if (sourceFd_ >= 0 && ::write(sourceFd_, fromDevice.data(), fromDevice.size() * sizeof(float)) < 0) {
            // A source that does not read (no recording program, a server
            // gone) loses this cycle.
        }
        nextSample_ += cycleFrames;

        if (device_.changesRequested()) {
            device_.stopIO();
            device_.performRequestedChanges();
            if (!begin()) {
                return;
            }
        }
    }
}

void IoPump::readSink(std::vector<float>& frames) {
    const std::size_t wanted = frames.size() * sizeof(float);
    auto* bytes = reinterpret_cast<std::uint8_t*>(frames.data());
    std::size_t have = partial_.size();
    if (have > 0) {
        std::memcpy(bytes, partial_.data(), have);
    }
    partial_.clear();
    while (sinkFd_ >= 0 && have < wanted) {
        const ssize_t n = ::read(sinkFd_, bytes + have, wanted - have);
        if (n <= 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    // A frame begun but not finished waits for the next cycle.
    const std::size_t whole = have / frameBytes * frameBytes;
    partial_.assign(bytes + whole, bytes + have);
    std::memset(bytes + whole, 0, wanted - whole);
}

} // namespace halvorine::driver
