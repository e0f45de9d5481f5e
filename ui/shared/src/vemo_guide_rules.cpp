#include "halvorine/ui/shared/vemo_guide_rules.hpp"

#include <algorithm>

namespace halvorine::ui::VemoGuideRules {

namespace {
// Wider than this, text and artwork sit side by side.
constexpr double narrowWidth = 580;
// What the header, the footer and the content's padding take of the height.
constexpr double chromeHeight = 184;
constexpr double headerAndFooterHeight = 170;
constexpr double smallestArtwork = 100;
constexpr double largestArtwork = 240;
} // namespace

VemoGuideLayout layout(double width, double height) {
    const bool wide = width > narrowWidth;
    const double artwork =
        wide ? std::max(smallestArtwork, std::min(largestArtwork, height - chromeHeight)) : largestArtwork;
    return {.wide = wide,
            .artworkHeight = artwork,
            .artworkScale = std::min(artwork / artworkLayoutHeight, 1.0),
            .contentMinimumHeight = std::max(0.0, height - headerAndFooterHeight)};
}

FooterPress footerPress(int page) {
    const int current = std::clamp(page, 0, lastPage);
    return current == lastPage ? FooterPress{.page = lastPage, .close = true}
                               : FooterPress{.page = current + 1, .close = false};
}

int pageBefore(int page) {
    return std::max(0, std::clamp(page, 0, lastPage) - 1);
}

} // namespace halvorine::ui::VemoGuideRules
