#pragma once

#include <cstddef>

// How the programs have glibc's malloc treat large blocks.
//
// By default glibc maps every block above 128 KiB (a threshold that then
// drifts with what was freed) straight from the system and gives it back
// when it is freed, and trims the heap's top beyond twice that: a buffer
// allocated per frame then comes back as fresh pages on every frame, and
// faulting them in costs more than the work done on them. Real-time media
// programs keep such blocks instead. Ours keep in the heap what is
// allocated per frame (all of it well under a picture) and map what is made
// once per stream or encoder, so that goes back whole when the stream ends.
// Programs that move frames (halvorine-host, halvorine-phone) call
// useProgramsPolicy() once, first thing in main(), before any thread
// starts; the library itself never changes the policy.
namespace halvorine::MallocPolicy {

// Blocks below this size come from the heap and stay there when freed:
// what is allocated per frame (encoded frames, messages, audio) is far
// smaller. Larger blocks are mapped on their own and go back whole when
// freed: the pictures of pools and x264's frames and bitstream buffers,
// made once when a stream or an encoder opens. x264 aligns each of those to
// 2 MiB and asks the kernel to back it with huge pages; from the heap they
// left huge-page ranges and 2 MiB gaps behind when an encoder closed, which
// the next stream's blocks grew into, so a host that had streamed a few
// times read 10-25 MiB larger than the first time (the memory benchmark:
// streaming 1080p to two phones, six sessions in a row, 135-158 MiB, peaks
// up to 159; mapped, 141 every time).
inline constexpr std::size_t mmapThreshold = 2 * 1024 * 1024;
// The heap's top is handed back only beyond this much free memory.
inline constexpr std::size_t trimThreshold = 256 * 1024 * 1024;

// Every thread allocates from the one main heap. A heap of a thread's own
// never hands back the free memory at its top (only the main heap's is
// trimmed), and the threads of a stream (encoders, capture) come and go with
// it: what the last ones freed would stay with the process for good.
inline constexpr int arenaLimit = 1;

// Sets both thresholds and the heap limit for the whole process; false when
// glibc refused one of them (it then keeps its own).
bool useProgramsPolicy();

// Hands the heap's free memory back to the system. Under the policy above
// the smaller blocks a stream held (encoded frames, messages, the encoders'
// and scalers' smaller tables) stay with the process once the stream is
// over: call this when such work has ended and
// none is expected soon, never per frame (it walks all the free memory).
void giveBack();

// Gives the heap back when the process has grown by more than `slack` since
// it last did, or since it was smallest: a burst of work (a flood of large
// messages, thousands of connections come and gone) leaves its memory free
// in the heap, while a steady stream keeps its buffers in pools and grows
// no further. Each check reads the process's size once: cheap enough for a
// once-a-second tick.
class GrowthWatch {
  public:
    explicit GrowthWatch(std::size_t slack) : slack_(slack) {}
    void check();

  private:
    std::size_t slack_;
    std::size_t base_ = 0;
};

} // namespace halvorine::MallocPolicy
