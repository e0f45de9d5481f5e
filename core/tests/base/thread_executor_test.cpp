// The serial executor with a thread of its own, under real threads.
#include "halvorine/core/base/thread_executor.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using namespace std::chrono_literals;

// Says on which thread it was destroyed.
struct Witness {
    std::promise<std::thread::id> destroyedOn;
    ~Witness() { destroyedOn.set_value(std::this_thread::get_id()); }
};

TEST(ThreadExecutor, RunsTasksInOrderOnItsOwnThreadAndTimersInTimeOrder) {
    ThreadExecutor executor("test-serial");
    std::mutex mutex;
    std::vector<std::string> ran;
    std::vector<std::thread::id> threads;
    std::promise<void> done;
    const auto record = [&](std::string what) {
        std::lock_guard lock(mutex);
        ran.push_back(std::move(what));
        threads.push_back(std::this_thread::get_id());
    };

    // Holds the thread until both of the test's tasks are in.
    std::promise<void> go;
    executor.post([&] { go.get_future().wait(); });
    executor.post([&] {
        record("first");
        // Later but sooner: the timers run by their time, not their order.
        executor.postAfter(20ms, [&] {
            record("timer 20ms");
            done.set_value();
        });
        executor.postAfter(1ms, [&] { record("timer 1ms"); });
        // An expired time still runs, after the tasks already posted.
        executor.postAt(executor.now() - 1s, [&] { record("timer in the past"); });
        executor.post([&] { record("posted by a task"); });
    });
    executor.post([&] { record("second"); });
    go.set_value();
    done.get_future().wait();

    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by a task", "timer in the past",
                                             "timer 1ms", "timer 20ms"}));
    for (const auto id : threads) {
        EXPECT_EQ(id, threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(ThreadExecutor, ACancelledTimerNeverRunsWhicheverThreadCancelsIt) {
    ThreadExecutor executor;
    // Holds the thread until both timers are cancelled and long due.
    std::promise<void> go;
    executor.post([&] { go.get_future().wait(); });
    bool ranCancelled = false;
    auto fromOutside = executor.postAfter(1ms, [&] { ranCancelled = true; });
    fromOutside->cancel();
    std::unique_ptr<ScheduledTask> fromTask;
    executor.post([&] {
        fromTask = executor.postAt(executor.now() - 1s, [&] { ranCancelled = true; });
        fromTask->cancel();
    });
    std::promise<bool> seen;
    // Both would have run before this one.
    executor.postAfter(2ms, [&] { seen.set_value(ranCancelled); });
    std::this_thread::sleep_for(5ms);
    go.set_value();
    EXPECT_FALSE(seen.get_future().get());
}

TEST(ThreadExecutor, DestructionWaitsForTheRunningTaskAndDropsTheRestOnItsThread) {
    auto executor = std::make_unique<ThreadExecutor>();
    std::promise<void> started;
    std::promise<void> release;
    std::promise<std::thread::id> runningOn;
    bool finished = false;
    bool ranLater = false;
    auto witness = std::make_shared<Witness>();
    auto droppedOn = witness->destroyedOn.get_future();
    executor->post([&] {
        runningOn.set_value(std::this_thread::get_id());
        started.set_value();
        release.get_future().wait();
        finished = true;
    });
    executor->post([&ranLater, witness] { ranLater = true; });
    executor->postAfter(1ms, [&ranLater, witness] { ranLater = true; });
    witness.reset();
    started.get_future().wait();

    std::thread releaser([&] {
        // Gives the destructor time to start waiting; it is correct either way.
        std::this_thread::sleep_for(20ms);
        release.set_value();
    });
    executor.reset();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(ranLater);
    EXPECT_EQ(droppedOn.get(), runningOn.get_future().get());
    releaser.join();
}

TEST(ThreadExecutor, ItsOwnTaskMayDropTheLastReference) {
    auto executor = std::make_shared<ThreadExecutor>();
    std::promise<void> go;
    std::promise<std::thread::id> runningOn;
    bool ranLater = false;
    auto witness = std::make_shared<Witness>();
    auto droppedOn = witness->destroyedOn.get_future();
    executor->post([&] {
        runningOn.set_value(std::this_thread::get_id());
        go.get_future().wait();
    });
    executor->post([holder = executor]() mutable { holder.reset(); });
    executor->post([&ranLater, witness] { ranLater = true; });
    executor->postAfter(1ms, [&ranLater, witness] { ranLater = true; });
    witness.reset();
    executor.reset();
    go.set_value();

    // No wait for itself, no deadlock: the thread ends once that task has
    // returned, and the tasks behind it go with it, unrun.
    EXPECT_EQ(droppedOn.get(), runningOn.get_future().get());
    EXPECT_FALSE(ranLater);
}

} // namespace
} // namespace halvorine
