#include "video/damage_region.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace halvorine::video {
namespace {

// Each rectangle costs a little on top of its pixels (a call per row pair,
// the ends of rows done one block at a time), so two that lie close together
// are merged even when that converts a few pixels that did not change.
constexpr std::int64_t mergeSlack = 64 * 64;

std::int64_t area(const PixelRect& r) {
    return static_cast<std::int64_t>(r.width) * r.height;
}

PixelRect boundingBox(const PixelRect& a, const PixelRect& b) {
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    return {left, top, std::max(a.maxX(), b.maxX()) - left, std::max(a.maxY(), b.maxY()) - top};
}

bool contains(const PixelRect& outer, const PixelRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

} // namespace

DamageRegion::DamageRegion(int width, int height) : bounds_{0, 0, width, height} {
    rects_.reserve(maxRects);
    addAll();
}

void DamageRegion::addAll() {
    rects_.assign(1, bounds_);
}

PixelRect DamageRegion::aligned(const PixelRect& rect) const {
    const PixelRect inside = rect.clipped(bounds_);
    if (inside.empty()) {
        return {};
    }
    const int left = inside.x - inside.x % 2;
    const int top = inside.y - inside.y % 2;
    const int right = std::min(bounds_.maxX(), inside.maxX() + inside.maxX() % 2);
    const int bottom = std::min(bounds_.maxY(), inside.maxY() + inside.maxY() % 2);
    return {left, top, right - left, bottom - top};
}

void DamageRegion::add(const PixelRect& rect) {
    PixelRect added = aligned(rect);
    if (added.empty()) {
        return;
    }
    for (;;) {
        // Merge with every rectangle that is cheaper to convert together;
        // the merged one is larger, so look at all the others again.
        bool merged = false;
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            if (contains(rects_[i], added)) {
                return;
            }
            const PixelRect box = boundingBox(rects_[i], added);
            if (area(box) <= area(rects_[i]) + area(added) + mergeSlack) {
                added = box;
                rects_[i] = rects_.back();
                rects_.pop_back();
                merged = true;
                break;
            }
        }
        if (merged) {
            continue;
        }
        if (rects_.size() < maxRects) {
            rects_.push_back(added);
            return;
        }
        // Full: the new rectangle joins the one whose bounding box with it
        // grows the least, and the result is placed like a new one.
        std::size_t closest = 0;
        std::int64_t leastGrowth = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            const std::int64_t growth = area(boundingBox(rects_[i], added)) - area(rects_[i]);
            if (growth < leastGrowth) {
                leastGrowth = growth;
                closest = i;
            }
        }
        added = boundingBox(rects_[closest], added);
        rects_[closest] = rects_.back();
        rects_.pop_back();
    }
}

} // namespace halvorine::video
