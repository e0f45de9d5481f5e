#include "halvorine/core/base/malloc_policy.hpp"

#include <malloc.h>

namespace halvorine::MallocPolicy {

bool keepFrameSizedBlocks() {
    // Setting either also stops glibc from moving the thresholds by itself.
    const bool mmap = mallopt(M_MMAP_THRESHOLD, static_cast<int>(mmapThreshold)) == 1;
    const bool trim = mallopt(M_TRIM_THRESHOLD, static_cast<int>(trimThreshold)) == 1;
    const bool arenas = mallopt(M_ARENA_MAX, arenaLimit) == 1;
    return mmap && trim && arenas;
}

void giveBack() {
    malloc_trim(0);
}

} // namespace halvorine::MallocPolicy
