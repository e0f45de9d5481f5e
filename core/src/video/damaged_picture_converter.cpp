#include "halvorine/core/video/damaged_picture_converter.hpp"

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/damage_region.hpp"
#include "halvorine/core/video/picture_changes.hpp"
#include "video/bgra_to_yuv420.hpp"
#include "video/video_limits.hpp"

#include <cerrno>
#include <new>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace halvorine {
namespace {

// Each rectangle costs a little on top of its pixels (a call per row pair,
// the ends of rows done one block at a time), so two that lie close together
// are merged even when that converts a few pixels that did not change; a
// flood of small changes is kept to a bounded amount of bookkeeping.
constexpr DamageRegion::Options damageOptions{.chromaGrid = true, .maxRects = 64, .mergeSlack = 64 * 64};

} // namespace

struct DamagedPictureConverter::Impl {
    Impl(int width, int height)
        : pool(width, height, ringSize, PixelFormat::yuv420), changes(width, height) {}

    // The damage of the ring picture whose planes start at `pixels`; a
    // picture seen for the first time has never been written.
    DamageRegion& damageOf(const std::uint8_t* pixels) {
        for (Entry& entry : ring) {
            if (entry.pixels == pixels) {
                return entry.damage;
            }
        }
        ring.push_back({pixels, DamageRegion(pool.width(), pool.height(), damageOptions)});
        ring.back().damage.addAll();
        return ring.back().damage;
    }

    struct Entry {
        const std::uint8_t* pixels;
        DamageRegion damage;
    };
    // The pool keeps its buffers' memory, and their pixels, from one use to
    // the next, and hands out only those that no one holds.
    PixelBufferPool pool;
    std::vector<Entry> ring; // the pictures the pool has made so far
    PictureChangeLog changes;
};

DamagedPictureConverter::DamagedPictureConverter(int width, int height) : width_(width), height_(height) {
    if (!video::validSide(width) || !video::validSide(height)) {
        throw CodecError::invalidFrame();
    }
    impl_ = std::make_unique<Impl>(width, height);
    impl_->ring.reserve(ringSize);
}

DamagedPictureConverter::~DamagedPictureConverter() = default;

void DamagedPictureConverter::addDamage(const PixelRect& rect) {
    for (Impl::Entry& entry : impl_->ring) {
        entry.damage.add(rect);
    }
    impl_->changes.add(rect);
}

void DamagedPictureConverter::damageAll() {
    for (Impl::Entry& entry : impl_->ring) {
        entry.damage.addAll();
    }
    impl_->changes.addAll();
}

PixelBuffer DamagedPictureConverter::convert(const PixelBuffer& source) {
    if (!source || source.format() != PixelFormat::bgra || source.width() != width_ ||
        source.height() != height_) {
        throw CodecError::invalidFrame();
    }
    std::optional<PixelBuffer> picture;
    DamageRegion* damage = nullptr;
    try {
        picture = impl_->pool.take();
        if (!picture) {
            throw CodecError::withStatus(AVERROR(ENOBUFS));
        }
        damage = &impl_->damageOf(picture->data(0));
    } catch (const std::bad_alloc&) {
        // The ring fills itself on first use; memory running out then is a
        // codec failure like any other to the capture side.
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    for (const PixelRect& rect : damage->rects()) {
        video::convertBgraToYuv420(source, *picture, rect);
    }
    damage->clear();
    picture->repeatEdges();
    try {
        return picture->withChanges(impl_->changes.next());
    } catch (const std::bad_alloc&) {
        // A picture that says nothing of its changes is encoded whole.
        return *std::move(picture);
    }
}

} // namespace halvorine
