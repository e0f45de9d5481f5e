#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace halvorine {

// A picture in 32-bit BGRA (byte order B, G, R, A), rows `stride` bytes apart.
// Copies share one storage, like a retained platform buffer: the pixels stay
// valid while any copy lives, and the storage's owner (a pool, a shared-memory
// segment) gets it back when the last copy goes.
class PixelBuffer {
  public:
    static constexpr std::size_t bytesPerPixel = 4;

    PixelBuffer() = default;

    // A buffer with storage of its own, rows aligned for vector code.
    static PixelBuffer allocate(int width, int height);

    // A buffer over memory that someone else owns. `release` runs exactly once,
    // when the last copy is gone; the memory must stay valid until then.
    static PixelBuffer wrap(std::uint8_t* pixels, int width, int height, std::size_t stride,
                            std::function<void()> release);

    explicit operator bool() const noexcept { return storage_ != nullptr; }
    int width() const noexcept { return storage_ ? storage_->width : 0; }
    int height() const noexcept { return storage_ ? storage_->height : 0; }
    std::size_t stride() const noexcept { return storage_ ? storage_->stride : 0; }
    std::uint8_t* data() const noexcept { return storage_ ? storage_->pixels : nullptr; }
    std::uint8_t* row(int y) const noexcept { return data() + static_cast<std::size_t>(y) * stride(); }

    // True when both refer to the same storage: the same buffer, not equal pixels.
    bool isSameBuffer(const PixelBuffer& other) const noexcept {
        return storage_ != nullptr && storage_ == other.storage_;
    }

  private:
    struct Storage {
        std::uint8_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        std::size_t stride = 0;
        std::function<void()> release;
        Storage() = default;
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        ~Storage() {
            if (release) {
                release();
            }
        }
    };
    std::shared_ptr<Storage> storage_;
};

// A fixed number of same-sized BGRA buffers, allocated the first time they are
// needed and reused from then on, so a steady stream of frames touches no
// fresh memory. At most `capacity` buffers are out at once; a buffer goes back
// when its last copy is released, from any thread, also after the pool itself
// is gone.
class PixelBufferPool {
  public:
    PixelBufferPool(int width, int height, std::size_t capacity);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A free buffer, or none while `capacity` buffers are in use.
    std::optional<PixelBuffer> take();

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t inUse() const;

  private:
    struct State;
    int width_;
    int height_;
    std::size_t capacity_;
    std::shared_ptr<State> state_;
};

} // namespace halvorine
