#include "halvorine/ui/shared/vemo_guide_rules.hpp"

#include <gtest/gtest.h>

namespace halvorine::ui {
namespace {

TEST(VemoGuideRules, LayoutFollowsTheSize) {
    struct Case {
        double width, height;
        VemoGuideLayout layout;
    };
    const Case cases[] = {
        {580,
         480,
         {.wide = false, .artworkHeight = 240, .artworkScale = 240.0 / 245, .contentMinimumHeight = 310}},
        {580,
         100,
         {.wide = false, .artworkHeight = 240, .artworkScale = 240.0 / 245, .contentMinimumHeight = 0}},
        {581,
         480,
         {.wide = true, .artworkHeight = 240, .artworkScale = 240.0 / 245, .contentMinimumHeight = 310}},
        {700,
         300,
         {.wide = true, .artworkHeight = 116, .artworkScale = 116.0 / 245, .contentMinimumHeight = 130}},
        {700,
         250,
         {.wide = true, .artworkHeight = 100, .artworkScale = 100.0 / 245, .contentMinimumHeight = 80}},
        {700,
         600,
         {.wide = true, .artworkHeight = 240, .artworkScale = 240.0 / 245, .contentMinimumHeight = 430}},
        {660,
         480,
         {.wide = true, .artworkHeight = 240, .artworkScale = 240.0 / 245, .contentMinimumHeight = 310}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const VemoGuideLayout layout = VemoGuideRules::layout(c.width, c.height);
        EXPECT_EQ(layout.wide, c.layout.wide);
        EXPECT_DOUBLE_EQ(layout.artworkHeight, c.layout.artworkHeight);
        EXPECT_DOUBLE_EQ(layout.artworkScale, c.layout.artworkScale);
        EXPECT_DOUBLE_EQ(layout.contentMinimumHeight, c.layout.contentMinimumHeight);
    }
}

TEST(VemoGuideRules, FooterGoesForwardAndClosesOnTheLastPage) {
    using Press = VemoGuideRules::FooterPress;
    struct Case {
        int page;
        Press press;
    };
    const Case cases[] = {
        {0, {.page = 1, .close = false}}, {1, {.page = 2, .close = false}},  {2, {.page = 2, .close = true}},
        {7, {.page = 2, .close = true}},  {-3, {.page = 1, .close = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(VemoGuideRules::footerPress(c.page), c.press);
    }
}

TEST(VemoGuideRules, BackStopsAtTheFirstPage) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {7, 1}, {-3, 0}};
    for (const auto& [page, before] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(VemoGuideRules::pageBefore(page), before);
    }
}

} // namespace
} // namespace halvorine::ui
