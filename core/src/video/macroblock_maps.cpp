#include "video/macroblock_maps.hpp"

#include <algorithm>
#include <cstring>

namespace halvorine::video {
namespace {

constexpr int macroblock = 16;

} // namespace

MacroblockMaps::MacroblockMaps(int width, int height)
    : columns_(static_cast<std::size_t>((width + macroblock - 1) / macroblock)),
      rows_(static_cast<std::size_t>((height + macroblock - 1) / macroblock)) {}

std::uint8_t* MacroblockMaps::block() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) {
        blocks_.push_back(std::make_unique<std::uint8_t[]>(header + columns_ * rows_));
        // Giving a map back must not allocate: it runs inside libx264.
        free_.reserve(blocks_.size());
        MacroblockMaps* self = this;
        std::memcpy(blocks_.back().get(), &self, sizeof self);
        return blocks_.back().get() + header;
    }
    std::uint8_t* map = free_.back();
    free_.pop_back();
    return map;
}

std::uint8_t* MacroblockMaps::take(const std::vector<PixelRect>& changed, std::uint8_t unchanged) {
    std::uint8_t* map = block();
    std::memset(map, unchanged, columns_ * rows_);
    std::size_t marked = 0;
    for (const PixelRect& rect : changed) {
        if (rect.empty()) {
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(std::max(rect.x, 0) / macroblock);
        const std::size_t top = static_cast<std::size_t>(std::max(rect.y, 0) / macroblock);
        const std::size_t right =
            std::min(columns_, static_cast<std::size_t>((rect.maxX() + macroblock - 1) / macroblock));
        const std::size_t bottom =
            std::min(rows_, static_cast<std::size_t>((rect.maxY() + macroblock - 1) / macroblock));
        for (std::size_t y = top; y < bottom; ++y) {
            for (std::size_t x = left; x < right; ++x) {
                std::uint8_t& cell = map[y * columns_ + x];
                marked += cell != 0 ? 1 : 0;
                cell = 0;
            }
        }
    }
    if (marked == columns_ * rows_) {
        release(map);
        return nullptr;
    }
    return map;
}

void MacroblockMaps::release(void* map) {
    auto* bytes = static_cast<std::uint8_t*>(map);
    MacroblockMaps* pool = nullptr;
    std::memcpy(&pool, bytes - header, sizeof pool);
    const std::lock_guard lock(pool->mutex_);
    pool->free_.push_back(bytes);
}

} // namespace halvorine::video
