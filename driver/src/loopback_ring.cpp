#include "loopback_ring.hpp"

#include <cstring>

namespace halvorine::driver {

void LoopbackRing::clear() {
    for (std::uint32_t slot = 0; slot < capacity; ++slot) {
        stamps_[slot].exchange(emptyStamp);
    }
}

void LoopbackRing::zero() {
    // Only while no IO runs, so plain stores do.
    for (std::uint32_t slot = 0; slot < capacity; ++slot) {
        stamps_[slot].store(0, std::memory_order_relaxed);
        frames_[slot].store(0, std::memory_order_relaxed);
    }
}

void LoopbackRing::store(std::int64_t firstTime, const std::byte* frames, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t time = firstTime + i;
        if (time < 0) {
            continue;
        }
        std::uint64_t frame = 0;
        std::memcpy(&frame, frames + std::size_t{i} * frameSize, frameSize);
        const std::uint32_t slot = slotOf(time);
        // Empty first, so a reader that sees the old stamp after this
        // cannot take the new frame for the old time.
        stamps_[slot].exchange(emptyStamp);
        frames_[slot].exchange(frame);
        stamps_[slot].exchange(time);
    }
}

void LoopbackRing::load(std::int64_t firstTime, std::byte* out, std::uint32_t count) const {
    std::memset(out, 0, std::size_t{count} * frameSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t time = firstTime + i;
        if (time < 0) {
            continue;
        }
        const std::uint32_t slot = slotOf(time);
        if (stamps_[slot].load() != time) {
            continue;
        }
        const std::uint64_t frame = frames_[slot].load();
        // A writer may have replaced the frame between the two stamp loads.
        if (stamps_[slot].load() != time) {
            continue;
        }
        std::memcpy(out + std::size_t{i} * frameSize, &frame, frameSize);
    }
}

} // namespace halvorine::driver
