#pragma once

// When libx264 codes again a macroblock that did not change. Private to the
// Core library.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvorine::video {

// Under a constant rate, the quantiser keeps falling while a desktop stays
// still, and libx264 analyses an unchanged macroblock again at every new low
// it reaches: a small step finer each time, most of a still screen every few
// frames, and that analysis is most of what such a frame costs. This plan
// lets an unchanged macroblock be coded again only once the frame's quantiser
// has fallen `step` below the one it was last coded at, and holds it as it is
// until then, by a quantiser offset that lifts it to libx264's ceiling, where
// libx264 keeps a macroblock it was told is unchanged without analysing it.
// The bits the held ones do not take go to what changes, and the still parts
// still reach the detail the rate pays for, in fewer, larger steps.
//
// Unchanged macroblocks beside a changed one are coded as libx264 sees fit:
// deblocking the changed one's edge alters them, and a held one would keep
// that blur.
//
// Keyframes code every macroblock and take no offsets: an offset applies to
// an intra picture too, where nothing is kept.
class MacroblockRefinement {
  public:
    // Quantiser steps between codings of an unchanged macroblock.
    static constexpr int step = 2;

    // For pictures of `columns` x `rows` macroblocks.
    MacroblockRefinement(std::size_t columns, std::size_t rows);

    // The quantiser offsets for a picture whose `unchanged` map (one byte per
    // macroblock, nonzero for unchanged) goes with it, one per macroblock in
    // the map's order, valid until the next call; none when there is no map.
    // libx264 reads them before x264_encoder_encode returns.
    float* offsets(const std::uint8_t* unchanged);

    // The picture just planned was coded at frame quantiser `quantiser`; a
    // keyframe codes every macroblock.
    void coded(int quantiser, bool keyframe);

  private:
    void markChangedAround(const std::uint8_t* unchanged, std::size_t y);

    std::size_t columns_;
    std::size_t rows_;
    std::vector<float> offsets_;
    // The frame quantiser each macroblock was last coded at.
    std::vector<int> codedAt_;
    // Which macroblocks the picture just planned leaves to libx264.
    std::vector<std::uint8_t> analysed_;
    int lastQuantiser_ = 0;
    // For the row being planned: which columns have a changed macroblock in
    // the rows around, and which have one within a column of them.
    std::vector<std::uint8_t> changedColumn_;
    std::vector<std::uint8_t> changedAround_;
};

} // namespace halvorine::video
