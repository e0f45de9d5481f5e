// What the microphone's audio-server host leaves out of its loop-back after
// the sound server's last answers how much it holds: nothing while the queue
// keeps within its margin or is over it only now and then (a burst the
// server delivered at once), and once it stays over, or is over by far,
// everything beyond the queue, so that a stall does not add to the delay
// for good.
#include "device_streams.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace halvorine::driver {
namespace {

TEST(LoopBackQueue, LeavesOutWhatStaysBeyondTheQueueOnceItPassedTheMargin) {
    static_assert(DeviceStreams::trimAnswers == 3, "the table's answers come in threes");
    constexpr std::int64_t queue = 2048;
    constexpr std::int64_t block = DeviceStreams::blockFrames;
    constexpr std::int64_t over = queue + DeviceStreams::queueMargin;
    struct Case {
        const char* name;
        std::vector<std::int64_t> answers;
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {"the queue", {queue, queue, queue}, 0},
        {"a block either way", {queue - block, queue + block, queue}, 0},
        {"run dry: the server read past what it was given", {-300, -300, -300}, 0},
        {"at the margin each time", {over, over, over}, 0},
        {"one frame beyond the margin each time",
         {over + 1, over + 1, over + 1},
         static_cast<std::uint64_t>(over + 1 - queue)},
        // 17 ms: what a 60 ms stall left queued beyond the device's latency.
        {"a stall's backlog, read away a little in between", {queue + 816, queue + 800, queue + 816}, 800},
        {"a long stall's backlog", {queue + 48000, queue + 48000, queue + 48000}, 48000},
        {"a burst over the margin once", {queue, queue + 3 * block, queue}, 0},
        {"a burst at the end", {queue, queue, queue + 3 * block}, 0},
        {"too few answers to tell", {queue + 3 * block, queue + 3 * block}, 0},
        {"a stall's backlog beyond the stall margin at once",
         {queue, queue, queue + 4 * block + 1},
         static_cast<std::uint64_t>(4 * block + 1)},
        {"one answer so far, beyond the stall margin", {queue + 6000}, 6000},
        {"beyond the stall margin earlier, back now", {queue + 6000, queue, queue}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceStreams::excessOf(c.answers, queue), c.dropped) << c.name;
    }
}

} // namespace
} // namespace halvorine::driver
