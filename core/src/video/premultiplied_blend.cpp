#include "halvorine/core/video/premultiplied_blend.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine {
namespace {

// Source-over with a premultiplied source, rounded to nearest.
std::uint8_t over(std::uint8_t source, std::uint8_t destination, std::uint8_t sourceAlpha) {
    const unsigned rest = static_cast<unsigned>(destination) * (255U - sourceAlpha);
    return static_cast<std::uint8_t>(std::min(255U, source + (rest + 127U) / 255U));
}

// The picture's pixel columns (or rows) whose centres lie in
// [from, from + length), clipped to [0, limit).
struct Span {
    int first = 0;
    int end = 0;
};
Span covered(double from, double length, int limit) {
    const double first = std::ceil(from - 0.5);
    const double end = std::ceil(from + length - 0.5);
    return {static_cast<int>(std::clamp(first, 0.0, static_cast<double>(limit))),
            static_cast<int>(std::clamp(end, 0.0, static_cast<double>(limit)))};
}

} // namespace

PixelRect blendPremultiplied(const PixelBuffer& picture, const PremultipliedBitmap& bitmap,
                             const Rect& placed) {
    if (!picture || picture.format() != PixelFormat::bgra || !bitmap.pixels || bitmap.width <= 0 ||
        bitmap.height <= 0 || !(placed.width > 0) || !(placed.height > 0) || !std::isfinite(placed.x) ||
        !std::isfinite(placed.y) || !std::isfinite(placed.width) || !std::isfinite(placed.height)) {
        return {};
    }
    const Span columns = covered(placed.x, placed.width, picture.width());
    const Span rows = covered(placed.y, placed.height, picture.height());
    if (columns.end <= columns.first || rows.end <= rows.first) {
        return {};
    }
    const double stepX = bitmap.width / placed.width;
    const double stepY = bitmap.height / placed.height;
    const std::size_t bitmapStride = static_cast<std::size_t>(bitmap.width) * 4;
    for (int y = rows.first; y < rows.end; ++y) {
        const int v =
            std::clamp(static_cast<int>(std::floor((y + 0.5 - placed.y) * stepY)), 0, bitmap.height - 1);
        const std::uint8_t* sourceRow = bitmap.pixels + static_cast<std::size_t>(v) * bitmapStride;
        std::uint8_t* destination = picture.row(y);
        for (int x = columns.first; x < columns.end; ++x) {
            const int u =
                std::clamp(static_cast<int>(std::floor((x + 0.5 - placed.x) * stepX)), 0, bitmap.width - 1);
            const std::uint8_t* s = sourceRow + static_cast<std::size_t>(u) * 4;
            const std::uint8_t alpha = s[3];
            if (alpha == 0) {
                continue;
            }
            std::uint8_t* d = destination + static_cast<std::size_t>(x) * 4;
            for (int c = 0; c < 4; ++c) {
                d[c] = over(s[c], d[c], alpha);
            }
        }
    }
    return {columns.first, rows.first, columns.end - columns.first, rows.end - rows.first};
}

} // namespace halvorine
