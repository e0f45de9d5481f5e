#include "video/macroblock_refinement.hpp"

#include <algorithm>
#include <cmath>

namespace halvorine::video {
namespace {

constexpr int macroblock = 16;

// libx264's variance mode scales the strength it is given by this, and
// measures each macroblock's log2 variance from this norm (8-bit samples).
constexpr float varianceModeScale = 1.0397f;
constexpr float varianceNorm = 14.427f;

// The sum and the sum of squares of a `side` x `side` block of a plane at
// (`left`, `top`), samples past `lastColumn` and `lastRow` repeating those.
struct BlockSums {
    std::uint32_t sum = 0;
    std::uint32_t squares = 0;
};

template <int side>
BlockSums blockSums(const std::uint8_t* plane, std::size_t stride, int left, int top, int lastColumn,
                    int lastRow) {
    BlockSums sums;
    // Inside the plane, as all but the last row and column of macroblocks
    // are: rows read whole, which the compiler can vectorise.
    if (left + side - 1 <= lastColumn && top + side - 1 <= lastRow) {
        const std::uint8_t* line =
            plane + static_cast<std::size_t>(top) * stride + static_cast<std::size_t>(left);
        for (int row = 0; row < side; ++row, line += stride) {
            for (int column = 0; column < side; ++column) {
                const std::uint32_t sample = line[column];
                sums.sum += sample;
                sums.squares += sample * sample;
            }
        }
        return sums;
    }
    for (int row = 0; row < side; ++row) {
        const std::uint8_t* line = plane + static_cast<std::size_t>(std::min(top + row, lastRow)) * stride;
        for (int column = 0; column < side; ++column) {
            const std::uint32_t sample = line[std::min(left + column, lastColumn)];
            sums.sum += sample;
            sums.squares += sample * sample;
        }
    }
    return sums;
}

} // namespace

MacroblockRefinement::MacroblockRefinement(int width, int height, float adaptiveStrength)
    : width_(width), height_(height),
      columns_(static_cast<std::size_t>((width + macroblock - 1) / macroblock)),
      rows_(static_cast<std::size_t>((height + macroblock - 1) / macroblock)),
      adaptiveStrength_(adaptiveStrength * varianceModeScale), offsets_(columns_ * rows_),
      codedAt_(columns_ * rows_), analysed_(columns_ * rows_), activity_(columns_ * rows_),
      measured_(columns_ * rows_), changedColumn_(columns_), changedAround_(columns_) {}

float* MacroblockRefinement::offsets(const std::uint8_t* unchanged, const PixelBuffer& picture) {
    if (!unchanged) {
        std::fill(analysed_.begin(), analysed_.end(), 1);
        std::fill(measured_.begin(), measured_.end(), 0);
        return nullptr;
    }
    const int reference = lastInterQuantiser_.value_or(lastQuantiser_);
    for (std::size_t y = 0; y < rows_; ++y) {
        markChangedAround(unchanged, y);
        const std::size_t row = y * columns_;
        const bool mayRefine = y % bands == band_;
        for (std::size_t x = 0; x < columns_; ++x) {
            const std::size_t at = row + x;
            // A changed macroblock's activity is measured when it is first
            // held, once it is as it will stay.
            measured_[at] &= unchanged[at] != 0 ? 1 : 0;
            const bool holdable = unchanged[at] != 0 &&
                                  (codedAt_[at] - lastQuantiser_ < step || !mayRefine) &&
                                  changedAround_[x] == 0;
            if (holdable && measured_[at] == 0) {
                activity_[at] = activity(picture, x, y);
                measured_[at] = 1;
            }
            const float offset = static_cast<float>(heldQuantiser - reference) - activity_[at];
            const bool held = holdable && offset >= 1;
            offsets_[at] = held ? offset : 0;
            analysed_[at] = held ? 0 : 1;
        }
    }
    band_ = (band_ + 1) % bands;
    return offsets_.data();
}

void MacroblockRefinement::coded(int quantiser, bool keyframe) {
    for (std::size_t at = 0; at < codedAt_.size(); ++at) {
        if (keyframe || analysed_[at] != 0) {
            codedAt_[at] = quantiser;
        }
    }
    lastQuantiser_ = quantiser;
    if (!keyframe || !lastInterQuantiser_) {
        lastInterQuantiser_ = quantiser;
    }
}

float MacroblockRefinement::activity(const PixelBuffer& picture, std::size_t x, std::size_t y) const {
    constexpr int chromaSide = macroblock / 2;
    const int column = static_cast<int>(x);
    const int row = static_cast<int>(y);
    // The variance times the sample count, as libx264 takes it: the sum of
    // squares less the squared sum over the count (256 luma, 64 chroma).
    const auto variance = [](BlockSums sums, int countLog2) {
        return sums.squares - static_cast<std::uint32_t>((std::uint64_t{sums.sum} * sums.sum) >> countLog2);
    };
    std::uint32_t energy =
        variance(blockSums<macroblock>(picture.data(0), picture.stride(0), column * macroblock,
                                       row * macroblock, width_ - 1, height_ - 1),
                 8);
    for (int plane = 1; plane < 3; ++plane) {
        energy +=
            variance(blockSums<chromaSide>(picture.data(plane), picture.stride(plane), column * chromaSide,
                                           row * chromaSide, width_ / 2 - 1, height_ / 2 - 1),
                     6);
    }
    return adaptiveStrength_ *
           (std::log2(static_cast<float>(std::max<std::uint32_t>(energy, 1))) - varianceNorm);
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
