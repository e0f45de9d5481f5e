#include "halvorine/core/base/malloc_policy.hpp"

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace halvorine::MallocPolicy {

bool useProgramsPolicy() {
    // Setting either also stops glibc from moving the thresholds by itself.
    const bool mmap = mallopt(M_MMAP_THRESHOLD, static_cast<int>(mmapThreshold)) == 1;
    const bool trim = mallopt(M_TRIM_THRESHOLD, static_cast<int>(trimThreshold)) == 1;
    const bool arenas = mallopt(M_ARENA_MAX, arenaLimit) == 1;
    return mmap && trim && arenas;
}

void giveBack() {
    malloc_trim(0);
}

namespace {

// The resident size in bytes; 0 when it cannot be read.
std::size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) {
        return 0;
    }
    unsigned long size = 0;
    unsigned long resident = 0;
    const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace

void GrowthWatch::check() {
    const std::size_t now = residentBytes();
    if (now == 0) {
        return;
    }
    if (base_ == 0 || now < base_) {
        base_ = now;
        return;
    }
    if (now - base_ > slack_) {
        giveBack();
        base_ = residentBytes();
    }
}

} // namespace halvorine::MallocPolicy
