#include "halvorine/core/pixel_buffer.hpp"

#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace halvorine {
namespace {

constexpr std::size_t rowAlignment = 64;

std::size_t alignedStride(int width) {
    const std::size_t bytes = static_cast<std::size_t>(width) * PixelBuffer::bytesPerPixel;
    return (bytes + rowAlignment - 1) / rowAlignment * rowAlignment;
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

PixelBuffer PixelBuffer::allocate(int width, int height) {
    checkSize(width, height);
    const std::size_t stride = alignedStride(width);
    auto block = std::make_shared<Block>(stride * static_cast<std::size_t>(height));
    std::uint8_t* pixels = block->pixels();
    return wrap(pixels, width, height, stride, [block = std::move(block)]() mutable { block.reset(); });
}

PixelBuffer PixelBuffer::wrap(std::uint8_t* pixels, int width, int height, std::size_t stride,
                              std::function<void()> release) {
    checkSize(width, height);
    if (pixels == nullptr || stride < static_cast<std::size_t>(width) * bytesPerPixel) {
        throw std::invalid_argument("pixel buffer memory too small for its width");
    }
    PixelBuffer buffer;
    buffer.storage_ = std::make_shared<Storage>();
    buffer.storage_->pixels = pixels;
    buffer.storage_->width = width;
    buffer.storage_->height = height;
    buffer.storage_->stride = stride;
    buffer.storage_->release = std::move(release);
    return buffer;
}

struct PixelBufferPool::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Block>> free;
    std::size_t inUse = 0;
};

PixelBufferPool::PixelBufferPool(int width, int height, std::size_t capacity)
    : width_(width), height_(height), capacity_(capacity), state_(std::make_shared<State>()) {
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
    const std::size_t stride = alignedStride(width_);
    if (!block) {
        try {
            block = std::make_shared<Block>(stride * static_cast<std::size_t>(height_));
        } catch (...) {
            const std::lock_guard lock(state_->mutex);
            --state_->inUse;
            throw;
        }
    }
    std::uint8_t* pixels = block->pixels();
    // The release keeps the pool's state alive, so a buffer may outlive its pool.
    return PixelBuffer::wrap(pixels, width_, height_, stride,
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
