#include "halvorine/core/base/thread_executor.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <utility>

namespace halvorine {

struct ThreadExecutor::State {
    using Key = std::pair<Clock::time_point, std::uint64_t>;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> ready;
    std::map<Key, Task> timers;
    std::uint64_t sequence = 0;
    bool ending = false;

    // The next task to run, or none once the executor is ending.
    Task next() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (ending) {
                return {};
            }
            if (!ready.empty()) {
                Task task = std::move(ready.front());
                ready.pop_front();
                return task;
            }
            if (timers.empty()) {
                wake.wait(lock);
                continue;
            }
            const auto due = timers.begin();
            if (due->first.first <= Clock::now()) {
                Task task = std::move(due->second);
                timers.erase(due);
                return task;
            }
            wake.wait_until(lock, due->first.first);
        }
    }

    void run() {
        while (Task task = next()) {
            task();
            // Whatever the task holds goes here, outside the lock, before
            // the next one starts.
            task = nullptr;
        }
        std::deque<Task> dropped;
        std::map<Key, Task> droppedTimers;
        {
            std::lock_guard lock(mutex);
            dropped.swap(ready);
            droppedTimers.swap(timers);
        }
    }
};

namespace {

class ThreadTimer final : public ScheduledTask {
  public:
    ThreadTimer(std::weak_ptr<ThreadExecutor::State> state, ThreadExecutor::State::Key key)
        : state_(std::move(state)), key_(key) {}

    void cancel() override {
        auto state = state_.lock();
        if (!state) {
            return;
        }
        Executor::Task task;
        {
            std::lock_guard lock(state->mutex);
            if (auto found = state->timers.find(key_); found != state->timers.end()) {
                task = std::move(found->second);
                state->timers.erase(found);
            }
        }
    }

  private:
    std::weak_ptr<ThreadExecutor::State> state_;
    ThreadExecutor::State::Key key_;
};

} // namespace

ThreadExecutor::ThreadExecutor(std::string name) : state_(std::make_shared<State>()) {
    // The thread holds the state too, so that it outlives an executor
    // destroyed by one of its own tasks.
    thread_ = std::thread([state = state_, name = std::move(name)] {
        if (!name.empty()) {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        }
        state->run();
    });
}

ThreadExecutor::~ThreadExecutor() {
    {
        std::lock_guard lock(state_->mutex);
        state_->ending = true;
    }
    state_->wake.notify_all();
    if (runsHere()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void ThreadExecutor::post(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->ending) {
            return;
        }
        state_->ready.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

std::unique_ptr<ScheduledTask> ThreadExecutor::postAt(Clock::time_point when, Task task) {
    State::Key key{when, 0};
    {
        std::lock_guard lock(state_->mutex);
        key.second = ++state_->sequence;
        if (!state_->ending) {
            state_->timers.emplace(key, std::move(task));
        }
    }
    state_->wake.notify_one();
    return std::make_unique<ThreadTimer>(state_, key);
}

Executor::Clock::time_point ThreadExecutor::now() const {
    return Clock::now();
}

} // namespace halvorine
