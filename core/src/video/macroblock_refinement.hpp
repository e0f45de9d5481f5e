#pragma once

// When libx264 codes again a macroblock that did not change. Private to the
// Core library.

#include "halvorine/core/video/pixel_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvorine::video {

// Under a constant rate, the quantiser keeps falling while a desktop stays
// still, and libx264 analyses an unchanged macroblock again at every new low
// it reaches: a small step finer each time, most of a still screen every few
// frames, and that analysis is most of what such a frame costs. This plan
// lets an unchanged macroblock be coded again only once the frame's quantiser
// has fallen `step` below the one it was last coded at, and holds it as it is
// until then. The bits the held ones do not take go to what changes, and the
// still parts still reach the detail the rate pays for, in fewer, larger
// steps.
//
// libx264 keeps a macroblock it was told is unchanged without analysing it
// only while the macroblock's quantiser is no lower than it was in the
// picture before, compared after clamping the current one to 51, H.264's
// highest: a held quantiser above 51 passes once and then fails frame after
// frame, and each failure is analysed on libx264's emergency path, noise
// reduction on every transform. So a held macroblock is lifted, by a
// quantiser offset, to a little under 51: libx264 adds its own adaptive
// offset for the macroblock's content (`activity`) to the frame's quantiser
// and ours, the frame's quantiser is not known until libx264 has chosen it,
// and the one of the last inter picture stands in for it, with a margin for
// the rise to the next. A macroblock that cannot be held there because the
// frame's quantiser is that high already is left to libx264; the frame's own
// quantiser stays free to go past 51 where the buffer needs it.
//
// libx264 plans a picture's size before coding it, from how much the picture
// changed, and when the picture comes out larger it codes its remaining rows
// coarser, for the buffer's sake. Coding a whole still screen again is such
// a picture: right after a keyframe, with the buffer drained, libx264 coded
// it at the keyframe's own quantiser while it reported a frame quantiser
// about 16 steps finer, and the plan, taking that for what the macroblocks
// got, left them coarse until the next keyframe. So the macroblocks due to
// be coded again are coded a band of rows at a time: each picture takes
// every `bands`-th row, one row further down than the picture before, and
// holds the rest; one band is little enough for libx264 to code at about the
// quantiser it reports, and every row's turn comes within `bands` pictures.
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
    // Where a held macroblock's quantiser is aimed when the frame's quantiser
    // is the last inter picture's: three under 51, since the next frame's
    // rarely rises more.
    static constexpr int heldQuantiser = 48;
    // Rows between those a picture may code again.
    static constexpr std::size_t bands = 3;

    // For pictures of `width` x `height` (the coded, even size), coded by a
    // libx264 whose variance-based adaptive quantiser runs at
    // `adaptiveStrength` (its `f_aq_strength`).
    MacroblockRefinement(int width, int height, float adaptiveStrength);

    // The quantiser offsets for `picture` (4:2:0, at least as large as the
    // coded size), whose `unchanged` map (one byte per macroblock, nonzero
    // for unchanged) goes with it, one per macroblock in the map's order,
    // valid until the next call; none when there is no map. libx264 reads
    // them before x264_encoder_encode returns.
    float* offsets(const std::uint8_t* unchanged, const PixelBuffer& picture);

    // The picture just planned was coded at frame quantiser `quantiser`; a
    // keyframe codes every macroblock.
    void coded(int quantiser, bool keyframe);

  private:
    // libx264's adaptive offset for the macroblock at (`x`, `y`) of
    // `picture`: its strength times how far the log2 of the macroblock's
    // variance, luma and both chroma planes summed, lies from libx264's
    // norm. Samples past the coded size repeat its last column and row, as
    // libx264 pads.
    float activity(const PixelBuffer& picture, std::size_t x, std::size_t y) const;
    void markChangedAround(const std::uint8_t* unchanged, std::size_t y);

    int width_;
    int height_;
    std::size_t columns_;
    std::size_t rows_;
    float adaptiveStrength_;
    std::vector<float> offsets_;
    // The frame quantiser each macroblock was last coded at.
    std::vector<int> codedAt_;
    // Which macroblocks the picture just planned leaves to libx264.
    std::vector<std::uint8_t> analysed_;
    // libx264's adaptive offset for each held macroblock, and whether it is
    // known: measured when a macroblock is first held, forgotten when it
    // changes or a picture comes without a map, which may change anything.
    std::vector<float> activity_;
    std::vector<std::uint8_t> measured_;
    int lastQuantiser_ = 0;
    // The rows the next planned picture may code again: those this far down
    // in each band.
    std::size_t band_ = 0;
    // The quantiser of the last inter picture, which libx264's rate control
    // starts the next one from; the keyframe's until there is one.
    std::optional<int> lastInterQuantiser_;
    // For the row being planned: which columns have a changed macroblock in
    // the rows around, and which have one within a column of them.
    std::vector<std::uint8_t> changedColumn_;
    std::vector<std::uint8_t> changedAround_;
};

} // namespace halvorine::video
