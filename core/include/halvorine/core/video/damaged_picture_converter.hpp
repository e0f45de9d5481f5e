#pragma once

#include "halvorine/core/video/pixel_buffer.hpp"
#include "halvorine/core/video/pixel_rect.hpp"

#include <cstddef>
#include <memory>

namespace halvorine {

// Converts the captured BGRA pictures of one display to 4:2:0 at their own
// size (BT.709 limited range, like the scaler's pictures), converting only
// what changed. On a desktop little changes from one frame to the next, and
// converting a whole large picture is one of the larger costs of a frame.
//
// The converter keeps a small ring of 4:2:0 pictures. Each remembers what
// was damaged since it was last written, so one can be brought up to date by
// converting just that; two may still be with the encoders and one being
// scaled for a smaller stream while the next is written. Each 2x2 block of
// pixels converts on its own (its chroma is the block's average colour), so a
// picture brought up to date piece by piece equals one converted whole. The
// pictures reach the even size with their edges repeated (see
// PixelBuffer::repeatEdges), so the encoder reads them without a copy.
//
// One converter is used from one thread; its pictures may be released from
// any thread, also after the converter is gone.
class DamagedPictureConverter {
  public:
    static constexpr std::size_t ringSize = 4;

    // Throws CodecError::invalidFrame unless both sides lie in 1...4096.
    DamagedPictureConverter(int width, int height);
    ~DamagedPictureConverter();
    DamagedPictureConverter(const DamagedPictureConverter&) = delete;
    DamagedPictureConverter& operator=(const DamagedPictureConverter&) = delete;

    // Marks a part of the source as changed, in source pixels; whatever lies
    // outside the picture is ignored. Every ring picture takes it in, so
    // damage reported for a frame that is never converted is not lost.
    void addDamage(const PixelRect& rect);
    // Marks the whole picture as changed.
    void damageAll();

    // An up-to-date 4:2:0 picture of `source` (BGRA at the converter's size):
    // a ring picture that no one else holds, brought up to date by converting
    // only what was damaged since it was last written. Throws CodecError:
    // invalidFrame for an empty source, another size or format; a status when
    // every ring picture is held or memory runs out. Nothing else. A failed
    // conversion keeps the damage for the next. The picture carries what
    // changed since the pictures converted before it (PictureChanges), for
    // the encoders.
    PixelBuffer convert(const PixelBuffer& source);

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

  private:
    struct Impl;
    int width_;
    int height_;
    std::unique_ptr<Impl> impl_;
};

} // namespace halvorine
