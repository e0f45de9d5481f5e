#include "serial_queue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace halvorine::driver {
namespace {

using namespace std::chrono_literals;

// Collects task marks and lets the test wait for a number of them.
struct Marks {
    void add(int mark) {
        std::lock_guard lock(mutex);
        marks.push_back(mark);
        changed.notify_all();
    }
    std::vector<int> waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return marks.size() >= count; });
        return marks;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> marks;
};

TEST(SerialQueue, RunsTasksOneAtATimeInDeadlineThenPostingOrder) {
    Marks marks;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    SerialQueue queue;
    auto task = [&](int mark) {
        return [&, mark] {
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            std::this_thread::sleep_for(1ms);
            running.fetch_sub(1);
            marks.add(mark);
        };
    };
    const auto before = std::chrono::steady_clock::now();
    queue.postAfter(50ms, task(4));
    for (int mark = 1; mark <= 3; ++mark) {
        queue.post(task(mark));
    }
    const bool postedBeforeTheDeadline = std::chrono::steady_clock::now() - before < 50ms;
    const std::vector<int> ran = marks.waitFor(4);
    // A machine that took the thread away for longer than the delay while it
    // was posting made the later tasks come due after the delayed one: then
    // any order is right.
    if (postedBeforeTheDeadline) {
        EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    }
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, TasksNeverRunOnThePostingThread) {
    Marks marks;
    std::thread::id ran;
    SerialQueue queue;
    queue.post([&] {
        ran = std::this_thread::get_id();
        marks.add(1);
    });
    marks.waitFor(1);
    EXPECT_NE(ran, std::this_thread::get_id());
}

TEST(SerialQueue, DestroyingDropsDelayedWorkAndJoins) {
    std::atomic<bool> delayedRan{false};
    Marks marks;
    {
        SerialQueue queue;
        queue.post([&] { marks.add(1); });
        marks.waitFor(1);
        queue.postAfter(10s, [&] { delayedRan = true; });
    } // must return promptly, not after ten seconds, and never run the task
    EXPECT_FALSE(delayedRan);
}

TEST(SerialQueue, CancelDropsWhatHasNotStarted) {
    Marks marks;
    SerialQueue queue;
    queue.postAfter(10s, [&] { marks.add(99); });
    queue.cancelPending();
    queue.post([&] { marks.add(1); });
    EXPECT_EQ(marks.waitFor(1), std::vector<int>{1});
}

} // namespace
} // namespace halvorine::driver
