#include "halvorine/core/video/video_pixel_scaler.hpp"

#include "halvorine/core/video/codec_error.hpp"
#include "halvorine/core/video/picture_changes.hpp"
#include "video/ffmpeg.hpp"
#include "video/video_limits.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace halvorine {
namespace {

// How far, in pixels of the scaled picture, a changed source pixel can spread
// through the bilinear filter: a pixel or two of luma, twice that through the
// halved chroma planes, and a little for rounding.
constexpr int changeReach = 6;

using Span = ffmpeg::PictureScaler::Span;

// What to scale again: rows, and of them the columns that changed.
struct Changed {
    std::vector<Span> rows;
    Span columns;
};

// A buffer of the pool still holds the picture it was last scaled from; when
// the source says what changed since that picture, only what those changes
// reach is scaled again. On a desktop that is a small part of the picture,
// and scaling a large picture whole costs a good part of a frame.
Changed changedSince(const PixelBuffer& source, const std::shared_ptr<const PictureChanges>& earlier,
                     int width, int height) {
    const std::shared_ptr<const PictureChanges>& changes = source.changes();
    const std::vector<PixelRect>* changed = earlier && changes ? changes->since(*earlier) : nullptr;
    if (!changed) {
        return {{{0, height}}, {0, width}};
    }
    const std::int64_t fromHeight = source.height();
    const std::int64_t fromWidth = source.width();
    std::vector<Span> rows;
    Span columns{width, 0};
    for (const PixelRect& rect : *changed) {
        const int first = static_cast<int>(std::int64_t{rect.y} * height / fromHeight) - changeReach;
        const int end = static_cast<int>((std::int64_t{rect.maxY()} * height + fromHeight - 1) / fromHeight) +
                        changeReach;
        rows.push_back({std::max(0, first), std::min(height, end)});
        const int left = static_cast<int>(std::int64_t{rect.x} * width / fromWidth) - changeReach;
        const int right =
            static_cast<int>((std::int64_t{rect.maxX()} * width + fromWidth - 1) / fromWidth) + changeReach;
        columns = {std::max(0, std::min(columns.first, left)), std::min(width, std::max(columns.end, right))};
    }
    std::sort(rows.begin(), rows.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> merged;
    for (const Span& span : rows) {
        if (span.first >= span.end) {
            continue;
        }
        if (!merged.empty() && span.first <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return {std::move(merged), columns};
}

} // namespace

struct VideoPixelScaler::Impl {
    Impl(int width, int height)
        : pool(width, height, poolCapacity, PixelFormat::yuv420), scaler(width, height) {
        // One entry per buffer of the pool: adding one never allocates.
        made.reserve(poolCapacity);
    }

    std::shared_ptr<const PictureChanges>& madeFrom(const PixelBuffer& target);

    PixelBufferPool pool;
    ffmpeg::PictureScaler scaler;
    // What each buffer of the pool, by its first plane, was last scaled from;
    // none when that picture did not say what changed in it.
    std::vector<std::pair<const std::uint8_t*, std::shared_ptr<const PictureChanges>>> made;
};

std::shared_ptr<const PictureChanges>& VideoPixelScaler::Impl::madeFrom(const PixelBuffer& target) {
    const auto known = std::find_if(made.begin(), made.end(),
                                    [&](const auto& entry) { return entry.first == target.data(0); });
    if (known != made.end()) {
        return known->second;
    }
    made.emplace_back(target.data(0), nullptr);
    return made.back().second;
}

VideoPixelScaler::VideoPixelScaler(int width, int height) : width_(width), height_(height) {
    if (!video::validSide(width) || !video::validSide(height)) {
        throw CodecError::invalidFrame();
    }
    impl_ = std::make_unique<Impl>(width, height);
}

VideoPixelScaler::~VideoPixelScaler() = default;

PixelBuffer VideoPixelScaler::resize(const PixelBuffer& buffer) {
    if (!buffer) {
        throw CodecError::invalidFrame();
    }
    // Whatever its format, a picture at the target size is the encoder's to
    // take as it is.
    if (buffer.width() == width_ && buffer.height() == height_) {
        return buffer;
    }
    std::optional<PixelBuffer> target;
    try {
        target = impl_->pool.take();
    } catch (const std::bad_alloc&) {
        // The pool fills itself on first use; memory running out then is a
        // codec failure like any other to the capture side.
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    if (!target) {
        throw CodecError::withStatus(AVERROR(ENOBUFS));
    }
    std::shared_ptr<const PictureChanges>& madeFrom = impl_->madeFrom(*target);
    bool scaled = false;
    try {
        Changed changed = changedSince(buffer, madeFrom, width_, height_);
        // Until it is scaled anew, the buffer holds nothing known.
        madeFrom = nullptr;
        scaled = changed.rows.empty() ||
                 impl_->scaler.scaleRows(buffer, *target, std::move(changed.rows), changed.columns);
    } catch (const std::bad_alloc&) {
        throw CodecError::withStatus(AVERROR(ENOMEM));
    }
    if (!scaled) {
        throw CodecError::withStatus(AVERROR(EINVAL));
    }
    madeFrom = buffer.changes();
    target->repeatEdges();
    if (const auto& changes = buffer.changes()) {
        try {
            return target->withChanges(changes->scaled(width_, height_, changeReach));
        } catch (const std::bad_alloc&) {
            // A picture that says nothing of its changes is encoded whole.
        }
    }
    return *std::move(target);
}

} // namespace halvorine
