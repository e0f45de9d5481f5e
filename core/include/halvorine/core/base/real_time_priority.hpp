#pragma once

namespace halvorine {

// Asks real-time scheduling for the calling thread, where the user may have
// it (an audio group's limits, or root), as sound servers do for the threads
// that carry a voice; a thread it starts, or a process it forks, does not
// inherit it. Never required: without it the thread simply runs as before.
// Only for threads that do little each time and never spin, since they then
// run ahead of every ordinary thread.
void askRealTimePriority();

// The calling thread back to ordinary scheduling, as every thread starts.
void useOrdinaryPriority();

} // namespace halvorine
