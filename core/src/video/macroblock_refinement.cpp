#include "video/macroblock_refinement.hpp"

#include <algorithm>

namespace halvorine::video {
namespace {

// Far above any quantiser: the held macroblock's quantiser sits at libx264's
// ceiling frame after frame, never below the one it was kept at before, which
// is what libx264 asks of a macroblock it keeps without analysis.
constexpr float hold = 100;

} // namespace

MacroblockRefinement::MacroblockRefinement(std::size_t columns, std::size_t rows)
    : columns_(columns), rows_(rows), offsets_(columns * rows), codedAt_(columns * rows),
      analysed_(columns * rows) {}

float* MacroblockRefinement::offsets(const std::uint8_t* unchanged) {
    if (!unchanged) {
        std::fill(analysed_.begin(), analysed_.end(), 1);
        return nullptr;
    }
    for (std::size_t y = 0; y < rows_; ++y) {
        for (std::size_t x = 0; x < columns_; ++x) {
            const std::size_t at = y * columns_ + x;
            const bool held =
                unchanged[at] != 0 && codedAt_[at] - lastQuantiser_ < step && !changedAround(unchanged, x, y);
            offsets_[at] = held ? hold : 0;
            analysed_[at] = held ? 0 : 1;
        }
    }
    return offsets_.data();
}

void MacroblockRefinement::coded(int quantiser, bool keyframe) {
    for (std::size_t at = 0; at < codedAt_.size(); ++at) {
        if (keyframe || analysed_[at] != 0) {
            codedAt_[at] = quantiser;
        }
    }
    lastQuantiser_ = quantiser;
}

bool MacroblockRefinement::changedAround(const std::uint8_t* unchanged, std::size_t x, std::size_t y) const {
    const std::size_t left = x > 0 ? x - 1 : x;
    const std::size_t top = y > 0 ? y - 1 : y;
    const std::size_t right = std::min(x + 1, columns_ - 1);
    const std::size_t bottom = std::min(y + 1, rows_ - 1);
    for (std::size_t row = top; row <= bottom; ++row) {
        for (std::size_t column = left; column <= right; ++column) {
            if (unchanged[row * columns_ + column] == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace halvorine::video
