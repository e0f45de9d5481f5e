#include "halvorine/platform/json_settings_store.hpp"
#include "temporary_folder.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace halvorine {
namespace {

using Value = SettingsStore::Value;

// The engine and the window set settings at the same time: whatever order
// their writes reach the disk in, the file must end with each one's last value.
TEST(JsonSettingsStoreThreads, ConcurrentSetsAllReachTheFile) {
    TemporaryFolder folder;
    const auto file = folder.path() / "settings.json";
    constexpr int rounds = 50;
    {
        JsonSettingsStore store(file);
        std::atomic<int> heard = 0;
        store.addObserver([&](const std::string& key) {
            (void)store.value(key);
            ++heard;
        });
        std::vector<std::thread> writers;
        for (const std::string key : {"a", "b", "c"}) {
            writers.emplace_back([&store, key] {
                for (int i = 1; i <= rounds; ++i) {
                    store.set(key, static_cast<double>(i));
                    (void)store.value("a");
                }
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
        EXPECT_EQ(heard, 3 * rounds);
    }
    JsonSettingsStore reopened(file);
    for (const char* key : {"a", "b", "c"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(reopened.value(key), std::optional<Value>(static_cast<double>(rounds)));
    }
}

// The window removes its observer when it goes, while the engine may be inside
// it: removeObserver returns only once that call has ended, and the observer
// is never called again. An observer may remove itself without waiting.
TEST(JsonSettingsStoreThreads, RemovingAnObserverWaitsForItsCallOnAnotherThread) {
    TemporaryFolder folder;
    JsonSettingsStore store(folder.path() / "settings.json");
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inside = false;
    std::atomic<int> calls = 0;
    const int token = store.addObserver([&](const std::string&) {
        if (++calls == 1) {
            inside = true;
            entered.set_value();
            released.wait();
            inside = false;
        }
    });
    std::thread engine([&] { store.set("a", true); });
    entered.get_future().wait();
    std::atomic<bool> removed = false;
    std::thread window([&] {
        store.removeObserver(token);
        // Still inside the observer here would be a call into a gone owner.
        EXPECT_FALSE(inside);
        removed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed);
    release.set_value();
    window.join();
    engine.join();
    store.set("a", false);
    EXPECT_EQ(calls, 1);

    int self = 0;
    self = store.addObserver([&](const std::string&) { store.removeObserver(self); });
    store.set("b", true);
    store.set("b", false);
}

} // namespace
} // namespace halvorine
