#pragma once

#include <cstddef>

// How the programs have glibc's malloc treat large blocks.
//
// By default glibc maps every block above 128 KiB (a threshold that then
// drifts with what was freed) straight from the system and gives it back
// when it is freed, and trims the heap's top beyond twice that: a
// frame-sized buffer then comes back as fresh pages on every frame, and
// faulting them in costs more than the work done on them (60-80 ms for a
// 24 MB frame on our machines). Real-time media programs keep such blocks
// instead. Programs that move frames (halvorine-host, halvorine-phone) call
// keepFrameSizedBlocks() once, first thing in main(), before any thread
// starts; the library itself never changes the policy.
namespace halvorine::MallocPolicy {

// Blocks up to this size come from the heap and stay there when freed; it
// is the largest threshold glibc accepts on 64-bit systems, above a
// 3024x1964 BGRA capture.
inline constexpr std::size_t mmapThreshold = 32 * 1024 * 1024;
// The heap's top is handed back only beyond this much free memory.
inline constexpr std::size_t trimThreshold = 256 * 1024 * 1024;

// Every thread allocates from the one main heap. A heap of a thread's own
// never hands back the free memory at its top (only the main heap's is
// trimmed), and the threads of a stream (encoders, capture) come and go with
// it: what the last ones freed would stay with the process for good.
inline constexpr int arenaLimit = 1;

// Sets both thresholds and the heap limit for the whole process; false when
// glibc refused one of them (it then keeps its own).
bool keepFrameSizedBlocks();

// Hands the heap's free memory back to the system. Under the policy above
// what a stream held (frames, pictures, encoder buffers) stays with the
// process once the stream is over: call this when such work has ended and
// none is expected soon, never per frame (it walks all the free memory).
void giveBack();

} // namespace halvorine::MallocPolicy
