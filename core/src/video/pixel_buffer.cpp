#include "halvorine/core/video/pixel_buffer.hpp"

#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace halvorine {
namespace {

constexpr std::size_t rowAlignment = 64;

std::size_t aligned(std::size_t bytes) {
    return (bytes + rowAlignment - 1) / rowAlignment * rowAlignment;
}

// Vector code (libx264 taking a picture in, the scaler) may read a little
// beyond the last pixel of a plane; a little slack after the last plane, as
// libavcodec leaves after its own pictures, keeps those reads inside the block.
constexpr std::size_t trailingSlack = 64;

int evenSide(int side) {
    return side + (side & 1);
}

// Where each plane of a picture sits in its one block of memory.
struct Layout {
    int planes = 1;
    std::array<std::size_t, 3> strides{};
    std::array<std::size_t, 3> offsets{};
    std::size_t size = 0;
};

Layout layoutOf(int width, int height, PixelFormat format) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    Layout layout;
    if (format == PixelFormat::bgra) {
        layout.strides[0] = aligned(w * PixelBuffer::bytesPerPixel);
        layout.size = layout.strides[0] * h;
        return layout;
    }
    // The luma plane has room for an odd side's extra column and row; the
    // chroma planes, rounded up, already cover the even size.
    const auto lumaHeight = static_cast<std::size_t>(evenSide(height));
    const std::size_t chromaHeight = (h + 1) / 2;
    layout.planes = 3;
    layout.strides = {aligned(static_cast<std::size_t>(evenSide(width))), aligned((w + 1) / 2),
                      aligned((w + 1) / 2)};
    layout.offsets = {0, layout.strides[0] * lumaHeight,
                      layout.strides[0] * lumaHeight + layout.strides[1] * chromaHeight};
    layout.size = layout.offsets[2] + layout.strides[2] * chromaHeight + trailingSlack;
    return layout;
}

// One picture's memory, aligned for the vector code of the scaler.
class Block {
  public:
    explicit Block(std::size_t size)
        : pixels_(static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{rowAlignment}))) {}
    ~Block() { ::operator delete (pixels_, std::align_val_t{rowAlignment}); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::uint8_t* pixels() const { return pixels_; }

  private:
    std::uint8_t* pixels_;
};

void checkSize(int width, int height) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("pixel buffer sides must be positive");
    }
}

} // namespace

PixelBuffer PixelBuffer::over(std::uint8_t* block, int width, int height, PixelFormat format,
                              std::function<void()> release) {
    const Layout layout = layoutOf(width, height, format);
    PixelBuffer buffer;
    buffer.storage_ = std::make_shared<Storage>();
    buffer.storage_->format = format;
    buffer.storage_->width = width;
    buffer.storage_->height = height;
    for (int p = 0; p < layout.planes; ++p) {
        buffer.storage_->planes[p] = block + layout.offsets[p];
        buffer.storage_->strides[p] = layout.strides[p];
    }
    buffer.storage_->roomForEvenSides = format == PixelFormat::yuv420;
    buffer.storage_->release = std::move(release);
    return buffer;
}

void PixelBuffer::repeatEdges() const {
    if (!storage_ || !storage_->roomForEvenSides) {
        return;
    }
    const int w = width();
    const int h = height();
    if (w % 2 == 1) {
        for (int y = 0; y < h; ++y) {
            std::uint8_t* luma = row(y);
            luma[w] = luma[w - 1];
        }
    }
    if (h % 2 == 1) {
        std::memcpy(row(h), row(h - 1), static_cast<std::size_t>(evenSide(w)));
    }
    storage_->edgesRepeated = true;
}

bool PixelBuffer::hasEvenEdges() const noexcept {
    if (format() != PixelFormat::yuv420) {
        return false;
    }
    return (width() % 2 == 0 && height() % 2 == 0) || storage_->edgesRepeated;
}

PixelBuffer PixelBuffer::allocate(int width, int height, PixelFormat format) {
    checkSize(width, height);
    auto block = std::make_shared<Block>(layoutOf(width, height, format).size);
    std::uint8_t* pixels = block->pixels();
    return over(pixels, width, height, format, [block = std::move(block)]() mutable { block.reset(); });
}

PixelBuffer PixelBuffer::wrap(std::uint8_t* pixels, int width, int height, std::size_t stride,
                              std::function<void()> release) {
    checkSize(width, height);
    if (pixels == nullptr || stride < static_cast<std::size_t>(width) * bytesPerPixel) {
        throw std::invalid_argument("pixel buffer memory too small for its width");
    }
    PixelBuffer buffer = over(pixels, width, height, PixelFormat::bgra, std::move(release));
    buffer.storage_->strides[0] = stride;
    return buffer;
}

PixelBuffer PixelBuffer::wrapPlanes(const std::array<std::uint8_t*, 3>& planes,
                                    const std::array<std::size_t, 3>& strides, int width, int height,
                                    std::function<void()> release) {
    checkSize(width, height);
    const std::size_t chroma = static_cast<std::size_t>(width + 1) / 2;
    if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr ||
        strides[0] < static_cast<std::size_t>(width) || strides[1] < chroma || strides[2] < chroma) {
        throw std::invalid_argument("plane memory too small for its width");
    }
    PixelBuffer buffer;
    buffer.storage_ = std::make_shared<Storage>();
    buffer.storage_->format = PixelFormat::yuv420;
    buffer.storage_->width = width;
    buffer.storage_->height = height;
    buffer.storage_->planes = planes;
    buffer.storage_->strides = strides;
    buffer.storage_->release = std::move(release);
    return buffer;
}

struct PixelBufferPool::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Block>> free;
    std::size_t inUse = 0;
};

PixelBufferPool::PixelBufferPool(int width, int height, std::size_t capacity, PixelFormat format)
    : width_(width), height_(height), capacity_(capacity), format_(format),
      state_(std::make_shared<State>()) {
    checkSize(width, height);
    // A buffer may come back inside a callback that must not throw (the
    // encoder's release of a borrowed picture): returning it never allocates.
    state_->free.reserve(capacity);
}

PixelBufferPool::~PixelBufferPool() = default;

std::optional<PixelBuffer> PixelBufferPool::take() {
    std::shared_ptr<Block> block;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->inUse >= capacity_) {
            return std::nullopt;
        }
        ++state_->inUse;
        if (!state_->free.empty()) {
            block = std::move(state_->free.back());
            state_->free.pop_back();
        }
    }
    if (!block) {
        try {
            block = std::make_shared<Block>(layoutOf(width_, height_, format_).size);
        } catch (...) {
            const std::lock_guard lock(state_->mutex);
            --state_->inUse;
            throw;
        }
    }
    std::uint8_t* pixels = block->pixels();
    // The release keeps the pool's state alive, so a buffer may outlive its pool.
    return PixelBuffer::over(pixels, width_, height_, format_,
                             [state = state_, block = std::move(block)]() mutable {
                                 const std::lock_guard lock(state->mutex);
                                 --state->inUse;
                                 state->free.push_back(std::move(block));
                             });
}

std::size_t PixelBufferPool::inUse() const {
    const std::lock_guard lock(state_->mutex);
    return state_->inUse;
}

} // namespace halvorine
