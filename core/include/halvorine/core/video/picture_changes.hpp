#pragma once

#include "halvorine/core/video/damage_region.hpp"
#include "halvorine/core/video/pixel_rect.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace halvorine {

// What changed between the pictures of one stream: the pictures one maker
// makes of one source at one size, numbered in the order they are made. A
// picture carries, for each of the few pictures made just before it, the
// rectangles outside of which it equals that picture. An encoder that knows
// which picture it compressed last can then leave alone whatever stayed as
// it was, which on a desktop is most of the screen.
//
// Immutable once made, so the copies of a picture carry it to any thread.
class PictureChanges {
  public:
    // How many pictures back a picture knows what changed.
    static constexpr std::size_t depth = 4;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

    // The rectangles outside of which this picture equals `earlier`, or none
    // when that is not known: `earlier` belongs to another stream, is not
    // earlier, or lies more than `depth` pictures back. The very same
    // picture has no changes.
    const std::vector<PixelRect>* since(const PictureChanges& earlier) const noexcept;

    // The same for a picture scaled from this one to `width` x `height`:
    // each rectangle scaled and widened by `reach` pixels of the scaled
    // picture, as far as a changed source pixel can spread in it.
    std::shared_ptr<const PictureChanges> scaled(int width, int height, int reach) const;

  private:
    friend class PictureChangeLog;
    struct Stream {};

    std::shared_ptr<const Stream> stream_;
    std::uint64_t number_ = 0;
    int width_ = 0;
    int height_ = 0;
    // [k]: what changed since picture number_ - 1 - k.
    std::vector<std::vector<PixelRect>> back_;
};

// Numbers the pictures of one stream and gathers what changes between them:
// the damage reported since the last picture made belongs to the next one.
// Used from one thread.
class PictureChangeLog {
  public:
    PictureChangeLog(int width, int height);

    // Marks a part of the next picture as changed; whatever lies outside the
    // picture is ignored.
    void add(const PixelRect& rect);
    void addAll();

    // The changes of the picture just made, which takes the damage gathered
    // since the one before. The first picture of a stream has no earlier one.
    std::shared_ptr<const PictureChanges> next();

  private:
    std::shared_ptr<const PictureChanges::Stream> stream_;
    std::uint64_t made_ = 0;
    DamageRegion pending_;
    // What changed between the pictures made last, newest first.
    std::deque<std::vector<PixelRect>> recent_;
};

} // namespace halvorine
