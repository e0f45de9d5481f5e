#pragma once

#include "ports.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace halvorine::driver {

// A deferred queue on one worker thread, started by the first task. Tasks
// run in deadline order, tasks with the same deadline in posting order.
// Destroying the queue drops what has not started and joins the worker, so
// no task can outlive the module that holds its code.
class SerialQueue final : public DeferredQueue {
  public:
    SerialQueue() = default;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    ~SerialQueue() override;

    void postAfter(std::chrono::nanoseconds delay, std::function<void()> task) override;
    void cancelPending() override;

  private:
    using Clock = std::chrono::steady_clock;
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> tasks_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace halvorine::driver
