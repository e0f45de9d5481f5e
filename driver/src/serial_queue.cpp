#include "serial_queue.hpp"

namespace halvorine::driver {

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void SerialQueue::postAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
        tasks_.emplace(std::make_pair(deadline, nextSequence_++), std::move(task));
        if (!worker_.joinable()) {
            worker_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_all();
}

void SerialQueue::cancelPending() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = tasks_.begin();
        // A copy: the task may be cancelled, and its node freed, while the
        // wait has the lock released.
        const Clock::time_point deadline = first->first.first;
        if (deadline > Clock::now()) {
            wake_.wait_until(lock, deadline);
            continue;
        }
        auto task = std::move(first->second);
        tasks_.erase(first);
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task's failure must not end the worker, nor cross the
            // thread boundary.
        }
        lock.lock();
    }
}

} // namespace halvorine::driver
