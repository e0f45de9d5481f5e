// Desktop-like pictures for the video benchmarks: pages of text beside soft
// gradients, what a desktop of text and pictures puts before an encoder.
#pragma once

#include "halvorine/core/video/pixel_buffer.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace halvorine::bench {

inline std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// Columns of small dark glyph-like marks in rows on white, 600 pixels wide,
// between columns of soft gradients; `seed` makes another text.
inline PixelBuffer page(int w, int h, std::uint32_t seed) {
    PixelBuffer picture = PixelBuffer::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = picture.row(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = row + 4 * x;
            const bool text = (x / 600) % 2 == 0;
            if (text) {
                const bool line = (y / 3) % 6 < 4 && x % 600 > 30 && x % 600 < 570;
                const bool ink =
                    line &&
                    (hash(static_cast<std::uint32_t>(x / 3) + seed, static_cast<std::uint32_t>(y / 3)) & 3) ==
                        0;
                std::memset(p, ink ? 35 : 242, 3);
            } else {
                p[0] = static_cast<std::uint8_t>(110 + 40 * std::sin(x / 37.0) * std::cos(y / 23.0));
                p[1] = static_cast<std::uint8_t>(70 + 110 * y / h);
                p[2] = static_cast<std::uint8_t>(60 + 100 * x / w);
            }
            p[3] = 255;
        }
    }
    return picture;
}

} // namespace halvorine::bench
