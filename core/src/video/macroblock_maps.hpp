#pragma once

// The maps of unchanged macroblocks libx264 takes with each picture.
// Private to the Core library.

#include "halvorine/core/video/pixel_rect.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace halvorine::video {

// Maps of one picture size, one byte per 16x16 macroblock, lent to libx264
// with a picture and given back by it through `release` once its last slice
// is written (on one of its slice threads, with nothing but the map in
// hand). Each map remembers its pool in front of its bytes. A map lent and
// never given back stays the pool's and goes with it.
class MacroblockMaps {
  public:
    // For pictures of `width` x `height` (the coded, even size).
    MacroblockMaps(int width, int height);
    MacroblockMaps(const MacroblockMaps&) = delete;
    MacroblockMaps& operator=(const MacroblockMaps&) = delete;

    // A map that marks `unchanged` every macroblock no rectangle of `changed`
    // touches, or none when no macroblock is left unchanged.
    std::uint8_t* take(const std::vector<PixelRect>& changed, std::uint8_t unchanged);

    // libx264's `mb_info_free`: gives a map back to the pool it came from.
    static void release(void* map);

    std::size_t columns() const noexcept { return columns_; }
    std::size_t rows() const noexcept { return rows_; }

  private:
    // Room in front of each map for the pool's address, keeping the map aligned.
    static constexpr std::size_t header = 16;

    std::uint8_t* block();

    std::size_t columns_;
    std::size_t rows_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_; // guarded by mutex_
    std::vector<std::uint8_t*> free_;                     // guarded by mutex_
};

} // namespace halvorine::video
