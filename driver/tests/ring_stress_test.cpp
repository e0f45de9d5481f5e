#include "driver_fixture.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace halvorine::driver {
namespace {

using RingStress = DriverTest;

// One writer stamps every frame with its own sample time while readers read
// sliding windows around the write head, through the driver's IO operation.
// A torn or misplaced frame shows as a frame whose content is not its time.
TEST_F(RingStress, EveryFrameReadMatchesItsTime) {
    initialize();
    ASSERT_EQ(api().StartIO(driver, deviceObject, 1), noError);
    constexpr std::uint32_t chunk = 512;
    constexpr std::int64_t total = 1 << 19; // well inside a float's exact integers
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> mismatches{0};
    std::atomic<std::int64_t> delivered{0};

    std::thread writer([&] {
        std::vector<float> buffer(chunk * 2);
        for (std::int64_t t0 = 0; t0 < total; t0 += chunk) {
            for (std::uint32_t i = 0; i < chunk; ++i) {
                buffer[2 * i] = static_cast<float>(t0 + i);
                buffer[2 * i + 1] = static_cast<float>(t0 + i) + 0.5f;
            }
            doIO(fourCC("rite"), static_cast<double>(t0), buffer, outputStreamObject);
            written.store(t0 + chunk);
        }
        done = true;
    });

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            std::vector<float> buffer((256 + 64 * r) * 2);
            const std::uint32_t frames = static_cast<std::uint32_t>(buffer.size() / 2);
            std::int64_t step = 0;
            while (!done.load()) {
                // Windows straddling the head: some frames are written, some
                // are being written, some are a lap old.
                const std::int64_t head = written.load();
                const double time = static_cast<double>(head + 2048 - frames / 2 + (step++ % 97) * 7);
                doIO(fourCC("read"), time, buffer, inputStreamObject);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    const float left = buffer[2 * i];
                    const float right = buffer[2 * i + 1];
                    if (left == 0.0f && right == 0.0f) {
                        continue;
                    }
                    const double expected = time - 2048 + i;
                    if (left != static_cast<float>(expected) ||
                        right != static_cast<float>(expected) + 0.5f) {
                        mismatches.fetch_add(1);
                    }
                    delivered.fetch_add(1);
                }
            }
        });
    }
    writer.join();
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(delivered.load(), 0) << "the readers must have seen written frames";
}

} // namespace
} // namespace halvorine::driver
