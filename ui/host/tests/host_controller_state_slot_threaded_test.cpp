#include "halvorine/ui/host/host_controller_state_slot.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace halvorine::ui {
namespace {

// The engine thread publishes a long burst while the GUI thread takes what
// it is woken for, the way the controller's Qt wake-up does, but with a
// condition variable instead of Qt's event loop. The GUI sees states only in
// the order they were put, never the same one twice, and always the last one.
TEST(HostStateSlotThreads, ABurstArrivesInOrderEndingWithTheLastState) {
    constexpr int burst = 20000;
    HostStateSlot slot;
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    std::atomic<bool> done = false;

    std::thread engine([&] {
        for (int i = 1; i <= burst; ++i) {
            HostState state;
            state.selectedDisplay = static_cast<std::uint32_t>(i);
            state.status = "step " + std::to_string(i);
            if (slot.put({std::move(state), "Studio"})) {
                std::lock_guard lock(mutex);
                ++wakes;
                woken.notify_one();
            }
        }
        std::lock_guard lock(mutex);
        done = true;
        woken.notify_one();
    });

    std::vector<std::uint32_t> seen;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            woken.wait(lock, [&] { return wakes > 0 || done; });
            if (wakes == 0 && done) {
                break;
            }
            --wakes;
        }
        if (auto snapshot = slot.take()) {
            EXPECT_EQ(snapshot->state.status, "step " + std::to_string(snapshot->state.selectedDisplay));
            EXPECT_EQ(snapshot->name, "Studio");
            seen.push_back(snapshot->state.selectedDisplay);
        }
    }
    engine.join();
    if (auto rest = slot.take()) {
        seen.push_back(rest->state.selectedDisplay);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), static_cast<std::uint32_t>(burst));
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_LT(seen[i - 1], seen[i]) << "at " << i;
    }
}

// Nothing is lost between a take and the next put: a put after the reader
// emptied the slot asks for a wake-up again, and only then.
TEST(HostStateSlotThreads, OnlyTheFirstPutAfterATakeWakes) {
    HostStateSlot slot;
    EXPECT_TRUE(slot.put({}));
    EXPECT_FALSE(slot.put({}));
    EXPECT_TRUE(slot.take().has_value());
    EXPECT_FALSE(slot.take().has_value());
    EXPECT_TRUE(slot.put({}));
}

} // namespace
} // namespace halvorine::ui
