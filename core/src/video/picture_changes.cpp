#include "halvorine/core/video/picture_changes.hpp"

#include <algorithm>

namespace halvorine {
namespace {

// What an encoder makes of the changes is a map of 16x16 blocks, so a few
// rectangles do, and a box around two near ones costs it little.
constexpr DamageRegion::Options changeOptions{.chromaGrid = false, .maxRects = 16, .mergeSlack = 16 * 16};

int scaledDown(int at, int to, int from) {
    return static_cast<int>(static_cast<std::int64_t>(at) * to / from);
}

int scaledUp(int at, int to, int from) {
    return static_cast<int>((static_cast<std::int64_t>(at) * to + from - 1) / from);
}

} // namespace

const std::vector<PixelRect>* PictureChanges::since(const PictureChanges& earlier) const noexcept {
    static const std::vector<PixelRect> none;
    if (earlier.stream_ != stream_ || earlier.number_ > number_) {
        return nullptr;
    }
    const std::uint64_t gap = number_ - earlier.number_;
    if (gap == 0) {
        return &none;
    }
    return gap <= back_.size() ? &back_[gap - 1] : nullptr;
}

std::shared_ptr<const PictureChanges> PictureChanges::scaled(int width, int height, int reach) const {
    auto scaled = std::make_shared<PictureChanges>(*this);
    scaled->width_ = width;
    scaled->height_ = height;
    const PixelRect bounds{0, 0, width, height};
    for (std::vector<PixelRect>& rects : scaled->back_) {
        for (PixelRect& rect : rects) {
            const int left = scaledDown(rect.x, width, width_) - reach;
            const int top = scaledDown(rect.y, height, height_) - reach;
            const int right = scaledUp(rect.maxX(), width, width_) + reach;
            const int bottom = scaledUp(rect.maxY(), height, height_) + reach;
            rect = PixelRect{left, top, right - left, bottom - top}.clipped(bounds);
        }
        std::erase_if(rects, [](const PixelRect& rect) { return rect.empty(); });
    }
    return scaled;
}

PictureChangeLog::PictureChangeLog(int width, int height)
    : stream_(std::make_shared<const PictureChanges::Stream>()), pending_(width, height, changeOptions) {}

void PictureChangeLog::add(const PixelRect& rect) {
    pending_.add(rect);
}

void PictureChangeLog::addAll() {
    pending_.addAll();
}

std::shared_ptr<const PictureChanges> PictureChangeLog::next() {
    std::vector<PixelRect> step = pending_.take();
    if (made_ > 0) {
        recent_.push_front(std::move(step));
        if (recent_.size() > PictureChanges::depth) {
            recent_.pop_back();
        }
    }
    auto changes = std::make_shared<PictureChanges>();
    changes->stream_ = stream_;
    changes->number_ = made_++;
    const PixelRect bounds = pending_.bounds();
    changes->width_ = bounds.width;
    changes->height_ = bounds.height;
    DamageRegion gathered(bounds.width, bounds.height, changeOptions);
    for (const std::vector<PixelRect>& between : recent_) {
        for (const PixelRect& rect : between) {
            gathered.add(rect);
        }
        changes->back_.push_back(gathered.rects());
    }
    return changes;
}

} // namespace halvorine
