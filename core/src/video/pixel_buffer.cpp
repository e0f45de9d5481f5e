#include "halvorine/core/video/pixel_buffer.hpp"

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
    const std::size_t chromaHeight = (h + 1) / 2;
    layout.planes = 3;
    layout.strides = {aligned(w), aligned((w + 1) / 2), aligned((w + 1) / 2)};
    layout.offsets = {0, layout.strides[0] * h, layout.strides[0] * h + layout.strides[1] * chromaHeight};
    layout.size = layout.offsets[2] + layout.strides[2] * chromaHeight;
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
    buffer.storage_->release = std::move(release);
    return buffer;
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
