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

// Fed one answer at a time, the trim cuts each backlog, and does not cut
// again what the server ran dry for and counted back up, nor what a server
// that plays nothing holds: neither a server that needs more queued than the
// device asks nor one that waits must have the voice cut every time it is
// asked.
TEST(LoopBackQueue, CutsOnlyBacklogsThatTheServerPlaysAndThatACutTakesAway) {
    constexpr std::int64_t queue = 2048;
    constexpr bool dry = true;
    constexpr bool wet = false;
    constexpr bool waiting = false;
    struct Told {
        std::int64_t answer;
        bool ranDry = false;
        bool played = true;
    };
    struct Case {
        const char* name;
        std::vector<Told> told;
        std::vector<std::uint64_t> cuts;
    };
    const Case cases[] = {
        {"a stall's backlog, gone with the cut",
         {{queue + 2500}, {queue}, {queue}, {queue}},
         {2500, 0, 0, 0}},
        {"two stalls, each gone with its cut",
         {{queue + 2500}, {queue}, {queue + 3000}, {queue + 512}},
         {2500, 0, 3000, 0}},
        {"over the margin for good, gone with the cut",
         {{queue + 800}, {queue + 800}, {queue + 800}, {queue}, {queue}, {queue}},
         {0, 0, 800, 0, 0, 0}},
        // A new stream's on PipeWire.
        {"a backlog that comes in pieces", {{queue + 2500}, {queue + 2500}, {queue}}, {2500, 2500, 0}},
        {"a cut that ran the server dry, once gone", {{queue + 2500}, {queue, dry}, {queue}}, {2500, 0, 0}},
        // What PipeWire's Pulse server answered after CPU stops: it ran dry
        // and counted back up to as high however much was cut.
        {"a count that stays over after the cut ran the server dry",
         {{queue + 2500},
          {queue + 2500, dry},
          {queue + 2500},
          {queue + 2500, dry},
          {queue + 2500},
          {queue + 2500}},
         {2500, 0, 0, 0, 0, 0}},
        {"a count that stays over the margin after the cut ran the server dry",
         {{queue + 800},
          {queue + 800},
          {queue + 800},
          {queue + 800, dry},
          {queue + 800},
          {queue + 800},
          {queue + 800},
          {queue + 800},
          {queue + 800}},
         {0, 0, 800, 0, 0, 0, 0, 0, 0}},
        {"a count that comes back up in bursts after the cut ran the server dry",
         {{queue + 2500},
          {queue + 1800, dry},
          {queue + 2600},
          {queue + 1800},
          {queue + 2600},
          {queue + 1800}},
         {2500, 0, 0, 0, 0, 0}},
        {"a stall on top of a count that stayed over",
         {{queue + 2500},
          {queue + 2500, dry},
          {queue + 2500},
          {queue + 2500 + 3000},
          {queue + 2500},
          {queue + 2500}},
         {2500, 0, 0, 3000, 0, 0}},
        {"a count that stays over after a stall long after the last cut",
         {{queue + 2500},
          {queue},
          {queue},
          {queue},
          {queue},
          {queue + 2500},
          {queue + 2500, dry},
          {queue + 2500}},
         {2500, 0, 0, 0, 0, 2500, 0, 0}},
        // PipeWire's Pulse server, on a busy machine, after a start.
        {"a server that plays nothing however much it is given",
         {{queue + 2500, wet, waiting},
          {queue + 7000, wet, waiting},
          {queue + 7000, wet, waiting},
          {queue + 7000, wet, waiting}},
         {0, 0, 0, 0}},
        {"a server that starts playing what it held",
         {{queue + 2500, wet, waiting}, {queue + 7000, wet, waiting}, {queue + 6000}, {queue}},
         {0, 0, 6000, 0}},
    };
    for (const Case& c : cases) {
        DeviceStreams::QueueTrim trim(queue);
        std::vector<std::uint64_t> cuts;
        for (const Told& told : c.told) {
            cuts.push_back(trim.told(told.answer, told.ranDry, told.played));
        }
        EXPECT_EQ(cuts, c.cuts) << c.name;
    }
}

} // namespace
} // namespace halvorine::driver
