#include "damage_rects.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace halvorine::x11 {
namespace {

std::int64_t area(const PixelRect& r) {
    return r.empty() ? 0 : static_cast<std::int64_t>(r.width) * r.height;
}

PixelRect united(const PixelRect& a, const PixelRect& b) {
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    return {left, top, std::max(a.maxX(), b.maxX()) - left, std::max(a.maxY(), b.maxY()) - top};
}

// Pixels the bounding box of both holds that neither of them does.
std::int64_t waste(const PixelRect& a, const PixelRect& b) {
    return area(united(a, b)) - area(a) - area(b) + area(a.clipped(b));
}

} // namespace

void DamageRects::add(const PixelRect& rect) {
    PixelRect incoming = rect.clipped(bounds_);
    if (incoming.empty()) {
        return;
    }
    // Swallow whatever the new rectangle covers, or whatever it lines up
    // with exactly (a band continued, a neighbour of the same height): such
    // a merge costs no unchanged pixel. Repeat, since the grown rectangle
    // may now line up with another.
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = rects_.begin(); it != rects_.end(); ++it) {
            if (waste(*it, incoming) > 0) {
                continue;
            }
            incoming = united(*it, incoming);
            rects_.erase(it);
            grew = true;
            break;
        }
    }
    rects_.push_back(incoming);
    while (rects_.size() > maxRects) {
        mergeCheapest();
    }
}

void DamageRects::mergeCheapest() {
    std::size_t first = 0;
    std::size_t second = 1;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        for (std::size_t j = i + 1; j < rects_.size(); ++j) {
            const std::int64_t cost = waste(rects_[i], rects_[j]);
            if (cost < best) {
                best = cost;
                first = i;
                second = j;
            }
        }
    }
    const PixelRect merged = united(rects_[first], rects_[second]);
    rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(second));
    rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(first));
    // The merged one may now cover or line up with others.
    add(merged);
}

std::vector<PixelRect> DamageRects::take() {
    return std::exchange(rects_, {});
}

} // namespace halvorine::x11
