#include "halvorine/core/video/damage_region.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace halvorine {
namespace {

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

DamageRegion::DamageRegion(int width, int height, Options options)
    : bounds_{0, 0, std::max(width, 0), std::max(height, 0)}, options_(options) {
    options_.maxRects = std::max<std::size_t>(options_.maxRects, 1);
    rects_.reserve(options_.maxRects);
}

void DamageRegion::addAll() {
    if (bounds_.empty()) {
        return;
    }
    rects_.assign(1, bounds_);
}

std::vector<PixelRect> DamageRegion::take() {
    std::vector<PixelRect> taken = std::move(rects_);
    rects_.clear();
    rects_.reserve(options_.maxRects);
    return taken;
}

PixelRect DamageRegion::inside(const PixelRect& rect) const {
    const PixelRect clipped = rect.clipped(bounds_);
    if (clipped.empty() || !options_.chromaGrid) {
        return clipped;
    }
    const int left = clipped.x - clipped.x % 2;
    const int top = clipped.y - clipped.y % 2;
    const int right = std::min(bounds_.maxX(), clipped.maxX() + clipped.maxX() % 2);
    const int bottom = std::min(bounds_.maxY(), clipped.maxY() + clipped.maxY() % 2);
    return {left, top, right - left, bottom - top};
}

void DamageRegion::add(const PixelRect& rect) {
    PixelRect added = inside(rect);
    if (added.empty()) {
        return;
    }
    for (;;) {
        // Merge with every rectangle that is no dearer handled together;
        // the merged one is larger, so look at all the others again.
        bool merged = false;
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            if (contains(rects_[i], added)) {
                return;
            }
            const PixelRect box = boundingBox(rects_[i], added);
            if (area(box) <= area(rects_[i]) + area(added) + options_.mergeSlack) {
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
        if (rects_.size() < options_.maxRects) {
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

} // namespace halvorine
