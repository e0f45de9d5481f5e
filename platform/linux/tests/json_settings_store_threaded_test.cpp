#include "halvorine/platform/json_settings_store.hpp"
#include "temporary_folder.hpp"

#include <atomic>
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

} // namespace
} // namespace halvorine
