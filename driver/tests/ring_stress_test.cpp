#include "driver_fixture.hpp"
#include "io_state.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace halvorine::driver {
namespace {

using RingStress = DriverTest;

// A frame's content for sample time `time`: the time itself, folded so it
// stays one of a float's exact integers however long the writer runs.
float stampOf(std::int64_t time) {
    return static_cast<float>(time % (std::int64_t{1} << 22));
}

// One writer stamps every frame with its own sample time while readers read
// sliding windows around the write head, through the driver's IO operation.
// A torn or misplaced frame shows as a frame whose content is not its time.
//
// It runs until every reader has checked enough written frames, however
// slowly a loaded machine or a sanitizer lets the threads take turns; the
// limit is only there to end a run whose readers never get to read at all.
TEST_F(RingStress, EveryFrameReadMatchesItsTime) {
    initialize();
    ASSERT_EQ(api().StartIO(driver, deviceObject, 1), noError);
    constexpr std::uint32_t chunk = 512;
    constexpr int readerCount = 3;
    constexpr std::int64_t leastWritten = 1 << 19;
    constexpr std::int64_t enoughPerReader = 1 << 17;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> mismatches{0};
    std::atomic<std::int64_t> delivered[readerCount]{};

    const auto enough = [&] {
        if (written.load() < leastWritten) {
            return false;
        }
        for (const auto& count : delivered) {
            if (count.load() < enoughPerReader) {
                return false;
            }
        }
        return true;
    };

    std::thread writer([&] {
        std::vector<float> buffer(chunk * 2);
        for (std::int64_t t0 = 0; !enough() && std::chrono::steady_clock::now() < limit; t0 += chunk) {
            for (std::uint32_t i = 0; i < chunk; ++i) {
                buffer[2 * i] = stampOf(t0 + i);
                buffer[2 * i + 1] = stampOf(t0 + i) + 0.5f;
            }
            doIO(fourCC("rite"), static_cast<double>(t0), buffer, outputStreamObject);
            written.store(t0 + chunk);
        }
        done = true;
    });

    std::vector<std::thread> readers;
    for (int r = 0; r < readerCount; ++r) {
        readers.emplace_back([&, r] {
            std::vector<float> buffer((256 + 64 * r) * 2);
            const std::uint32_t frames = static_cast<std::uint32_t>(buffer.size() / 2);
            std::int64_t step = 0;
            while (!done.load()) {
                // Windows straddling the head: some frames are written, some
                // are being written, some are a lap old.
                const std::int64_t head = written.load();
                const std::int64_t first = head + readOffsetFrames - frames / 2 + (step++ % 97) * 7;
                doIO(fourCC("read"), static_cast<double>(first), buffer, inputStreamObject);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    const float left = buffer[2 * i];
                    const float right = buffer[2 * i + 1];
                    if (left == 0.0f && right == 0.0f) {
                        continue;
                    }
                    const std::int64_t time = first - readOffsetFrames + i;
                    if (left != stampOf(time) || right != stampOf(time) + 0.5f) {
                        mismatches.fetch_add(1);
                    }
                    delivered[r].fetch_add(1);
                }
            }
        });
    }
    writer.join();
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    for (int r = 0; r < readerCount; ++r) {
        EXPECT_GE(delivered[r].load(), enoughPerReader) << "reader " << r << " never got its turn";
    }
}

} // namespace
} // namespace halvorine::driver
