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
      analysed_(columns * rows), changedColumn_(columns), changedAround_(columns) {}

float* MacroblockRefinement::offsets(const std::uint8_t* unchanged) {
    if (!unchanged) {
        std::fill(analysed_.begin(), analysed_.end(), 1);
        return nullptr;
    }
    for (std::size_t y = 0; y < rows_; ++y) {
        markChangedAround(unchanged, y);
        const std::size_t row = y * columns_;
        for (std::size_t x = 0; x < columns_; ++x) {
            const std::size_t at = row + x;
            const bool held =
                unchanged[at] != 0 && codedAt_[at] - lastQuantiser_ < step && changedAround_[x] == 0;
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

// Row `y`'s macroblocks that have a changed one among their eight
// neighbours or are changed themselves: the rows above and below folded into
// one row first, then each column widened by one on either side, so a large
// picture costs a few passes over a row instead of nine reads per macroblock.
void MacroblockRefinement::markChangedAround(const std::uint8_t* unchanged, std::size_t y) {
    const std::uint8_t* above = unchanged + (y > 0 ? y - 1 : y) * columns_;
    const std::uint8_t* here = unchanged + y * columns_;
    const std::uint8_t* below = unchanged + (y + 1 < rows_ ? y + 1 : y) * columns_;
    for (std::size_t x = 0; x < columns_; ++x) {
        changedColumn_[x] = (above[x] == 0) | (here[x] == 0) | (below[x] == 0);
    }
    for (std::size_t x = 0; x < columns_; ++x) {
        const std::uint8_t left = x > 0 ? changedColumn_[x - 1] : 0;
        const std::uint8_t right = x + 1 < columns_ ? changedColumn_[x + 1] : 0;
        changedAround_[x] = left | changedColumn_[x] | right;
    }
}

} // namespace halvorine::video
