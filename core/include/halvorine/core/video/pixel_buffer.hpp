#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace halvorine {

class PictureChanges;

// How a picture's pixels are laid out.
enum class PixelFormat {
    // One plane, 4 bytes a pixel in the order B, G, R, A: what capture delivers.
    bgra,
    // Three planes Y, Cb, Cr, chroma halved in both directions (rounded up),
    // BT.709 limited range: what the encoder compresses.
    yuv420,
};

// A picture with its rows `stride` bytes apart in each plane. Copies share one
// storage, like a retained platform buffer: the pixels stay valid while any
// copy lives, and the storage's owner (a pool, a shared-memory segment) gets
// it back when the last copy goes.
class PixelBuffer {
  public:
    static constexpr std::size_t bytesPerPixel = 4; // of BGRA

    PixelBuffer() = default;

    // A buffer with storage of its own, rows aligned for vector code.
    static PixelBuffer allocate(int width, int height, PixelFormat format = PixelFormat::bgra);

    // A BGRA buffer over memory that someone else owns. `release` runs exactly
    // once, when the last copy is gone; the memory must stay valid until then.
    static PixelBuffer wrap(std::uint8_t* pixels, int width, int height, std::size_t stride,
                            std::function<void()> release);

    // A 4:2:0 picture over three planes that someone else owns, such as a
    // decoder's reference-counted frame. `release` runs exactly once, when
    // the last copy is gone.
    static PixelBuffer wrapPlanes(const std::array<std::uint8_t*, 3>& planes,
                                  const std::array<std::size_t, 3>& strides, int width, int height,
                                  std::function<void()> release);

    explicit operator bool() const noexcept { return storage_ != nullptr; }
    PixelFormat format() const noexcept { return storage_ ? storage_->format : PixelFormat::bgra; }
    int width() const noexcept { return storage_ ? storage_->width : 0; }
    int height() const noexcept { return storage_ ? storage_->height : 0; }
    int planeCount() const noexcept { return format() == PixelFormat::yuv420 ? 3 : 1; }
    std::size_t stride(int plane = 0) const noexcept { return storage_ ? storage_->strides[plane] : 0; }
    std::uint8_t* data(int plane = 0) const noexcept { return storage_ ? storage_->planes[plane] : nullptr; }
    std::uint8_t* row(int y, int plane = 0) const noexcept {
        return data(plane) + static_cast<std::size_t>(y) * stride(plane);
    }

    // 4:2:0 has no odd sides: an encoder takes a picture with an odd side one
    // column or row larger, the last one repeated. The luma planes of
    // `allocate` and of pools have room for that column and row, and
    // `repeatEdges` fills it once the picture is written, so that an encoder
    // can read the planes as they are instead of copying them. It does nothing
    // to BGRA, to even sides, or to planes wrapped without that room.
    void repeatEdges() const;
    // True when the planes reach the next even width and height with the last
    // column and row repeated: always for even 4:2:0 sides, for odd ones once
    // `repeatEdges` has filled the room. False for BGRA.
    bool hasEvenEdges() const noexcept;

    // What changed in this picture since the pictures made before it, where
    // its maker knows (the converter's and the scaler's pictures); none
    // otherwise. It goes with this copy and the copies made of it, not with
    // the storage, which its owner writes again for later pictures.
    const std::shared_ptr<const PictureChanges>& changes() const noexcept { return changes_; }
    PixelBuffer withChanges(std::shared_ptr<const PictureChanges> changes) const {
        PixelBuffer picture = *this;
        picture.changes_ = std::move(changes);
        return picture;
    }

    // True when both refer to the same storage: the same buffer, not equal pixels.
    bool isSameBuffer(const PixelBuffer& other) const noexcept {
        return storage_ != nullptr && storage_ == other.storage_;
    }

  private:
    friend class PixelBufferPool;
    struct Storage {
        PixelFormat format = PixelFormat::bgra;
        int width = 0;
        int height = 0;
        std::array<std::uint8_t*, 3> planes{};
        std::array<std::size_t, 3> strides{};
        bool roomForEvenSides = false;
        bool edgesRepeated = false; // set before the buffer is handed on, read after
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
    // Lays the planes of `format` out over one block of memory.
    static PixelBuffer over(std::uint8_t* block, int width, int height, PixelFormat format,
                            std::function<void()> release);
    std::shared_ptr<Storage> storage_;
    std::shared_ptr<const PictureChanges> changes_;
};

// A fixed number of same-sized buffers of one format, allocated the first time they are
// needed and reused from then on, so a steady stream of frames touches no
// fresh memory. At most `capacity` buffers are out at once; a buffer goes back
// when its last copy is released, from any thread, also after the pool itself
// is gone.
class PixelBufferPool {
  public:
    PixelBufferPool(int width, int height, std::size_t capacity, PixelFormat format = PixelFormat::bgra);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A free buffer, or none while `capacity` buffers are in use.
    std::optional<PixelBuffer> take();

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    PixelFormat format() const noexcept { return format_; }
    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t inUse() const;

  private:
    struct State;
    int width_;
    int height_;
    std::size_t capacity_;
    PixelFormat format_;
    std::shared_ptr<State> state_;
};

} // namespace halvorine
