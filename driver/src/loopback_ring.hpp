#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace halvorine::driver {

// Frames keyed by sample time: one writer stores the output stream's frames,
// readers take them back by the time they were written for. Each slot holds
// one 8-byte stereo frame and the sample time it belongs to; the stamp, not
// the frame's age, decides whether a read gets it. No lock and no allocation:
// this runs on the real-time IO thread.
class LoopbackRing {
  public:
    static constexpr std::uint32_t capacity = 32768; // frames
    static constexpr std::size_t frameSize = 8;
    static constexpr std::int64_t emptyStamp = -1;
    // Sample times the ring accepts: the arithmetic on them never overflows.
    static constexpr std::int64_t timeLimit = std::int64_t{1} << 62;

    // Marks every slot empty; the frames stay as they are.
    void clear();
    // Back to all zeros, as at load; only while no IO runs.
    void zero();

    // Stores frame i of `frames` for sample time firstTime + i, skipping
    // negative times. |firstTime| must be below timeLimit.
    void store(std::int64_t firstTime, const std::byte* frames, std::uint32_t count);
    // Fills frame i of `out` with the frame stored for firstTime + i, or with
    // silence when the slot holds no frame of exactly that time.
    // |firstTime| must be below timeLimit.
    void load(std::int64_t firstTime, std::byte* out, std::uint32_t count) const;

  private:
    static std::uint32_t slotOf(std::int64_t time) {
        return static_cast<std::uint32_t>(time) & (capacity - 1);
    }

    std::atomic<std::int64_t> stamps_[capacity]{};
    std::atomic<std::uint64_t> frames_[capacity]{};
};

} // namespace halvorine::driver
