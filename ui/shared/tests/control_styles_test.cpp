#include "halvorine/ui/shared/symbols.hpp"
#include "halvorine/ui/shared/vemo_appearance_layout.hpp"
#include "halvorine/ui/shared/vemo_button_style.hpp"
#include "halvorine/ui/shared/vemo_key_button_style.hpp"

#include <QFont>
#include <array>
#include <gtest/gtest.h>

using namespace halvorine::ui;

namespace {

TEST(VemoButtonStyle, SizeFollowsCompactAndOutlineTheQuietWeight) {
    struct Case {
        bool prominent, compact;
        double padding, height, outline;
    };
    const Case cases[] = {
        {.prominent = false, .compact = false, .padding = 22, .height = 52, .outline = 0.5},
        {.prominent = false, .compact = true, .padding = 18, .height = 44, .outline = 0.5},
        {.prominent = true, .compact = false, .padding = 22, .height = 52, .outline = 0},
        {.prominent = true, .compact = true, .padding = 18, .height = 44, .outline = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "prominent " << c.prominent << " compact " << c.compact);
        VemoButtonStyle style;
        style.setProminent(c.prominent);
        style.setCompact(c.compact);
        EXPECT_EQ(style.horizontalPadding(), c.padding);
        EXPECT_EQ(style.minimumHeight(), c.height);
        EXPECT_EQ(style.outlineWidth(), c.outline);
    }
}

TEST(VemoButtonStyle, PressDisabledAndReduceMotion) {
    struct Case {
        const char* name;
        bool enabled, pressed, reduceMotion;
        double opacity, scale;
        int duration;
    };
    const Case cases[] = {
        {"at rest", true, false, false, 1.0, 1.0, 120},
        {"pressed", true, true, false, 0.72, 0.985, 120},
        {"pressed, reduce motion: only dims", true, true, true, 0.72, 1.0, 0},
        {"disabled", false, false, false, 0.38, 1.0, 120},
        {"disabled and pressed", false, true, false, 0.38, 0.985, 120},
        {"disabled, reduce motion", false, false, true, 0.38, 1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool prominent : {false, true}) {
            VemoButtonStyle style;
            style.setProminent(prominent);
            style.setEnabled(c.enabled);
            style.setPressed(c.pressed);
            style.setReduceMotion(c.reduceMotion);
            EXPECT_EQ(style.opacity(), c.opacity);
            EXPECT_EQ(style.scale(), c.scale);
            EXPECT_EQ(style.pressDuration(), c.duration);
        }
    }
}

TEST(VemoButtonStyle, SignalsOnlyRealChanges) {
    VemoButtonStyle style;
    int changes = 0;
    QObject::connect(&style, &VemoButtonStyle::changed, [&] { ++changes; });
    style.setPressed(true);
    style.setPressed(true);
    style.setEnabled(true);
    EXPECT_EQ(changes, 1);
}

TEST(VemoKeyButtonStyle, LookOfEachState) {
    struct Case {
        const char* name;
        bool selected, enabled, pressed, reduceMotion, increasedContrast;
        int weight;
        double outlineOpacity, outlineWidth, dot, offset, opacity;
        int pressDuration, selectDuration;
    };
    const Case cases[] = {
        {"plain", false, true, false, false, false, QFont::Normal, 0.15, 0.5, 0, 0, 1.0, 120, 160},
        {"selected", true, true, false, false, false, QFont::Medium, 0.32, 0.8, 1, 0, 1.0, 120, 160},
        {"pressed", false, true, true, false, false, QFont::Normal, 0.15, 0.5, 0, 1, 0.8, 120, 160},
        {"pressed, reduce motion", false, true, true, true, false, QFont::Normal, 0.15, 0.5, 0, 0, 0.8, 0, 0},
        {"disabled", false, false, false, false, false, QFont::Normal, 0.15, 0.5, 0, 0, 0.4, 120, 160},
        {"increased contrast", false, true, false, false, true, QFont::Normal, 0.6, 0.5, 0, 0, 1.0, 120, 160},
        {"selected, increased contrast", true, true, false, false, true, QFont::Medium, 0.6, 0.8, 1, 0, 1.0,
         120, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VemoKeyButtonStyle style;
        style.setSelected(c.selected);
        style.setEnabled(c.enabled);
        style.setPressed(c.pressed);
        style.setReduceMotion(c.reduceMotion);
        style.setIncreasedContrast(c.increasedContrast);
        EXPECT_EQ(style.fontWeight(), c.weight);
        EXPECT_EQ(style.outlineOpacity(), c.outlineOpacity);
        EXPECT_EQ(style.outlineWidth(), c.outlineWidth);
        EXPECT_EQ(style.dotOpacity(), c.dot);
        EXPECT_EQ(style.offset(), c.offset);
        EXPECT_EQ(style.opacity(), c.opacity);
        EXPECT_EQ(style.pressDuration(), c.pressDuration);
        EXPECT_EQ(style.selectDuration(), c.selectDuration);
    }
}

TEST(VemoAppearanceLayout, MeasuresOfEachVariant) {
    struct Case {
        const char* name;
        bool iconOnly, compact;
        double symbolSize, symbolFrame, capsuleHeight, capsuleInset, spacing, padding, minWidth, minHeight;
    };
    const Case cases[] = {
        {"symbols", true, false, 13, 30, 36, 4, 0, 0, 44, 44},
        {"symbols, compact", true, true, 14, 34, 44, 0, 0, 0, 44, 44},
        {"labelled", false, false, 0, 0, 0, 0, 3, 4, 0, 44},
        {"labelled ignores compact", false, true, 0, 0, 0, 0, 3, 4, 0, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VemoAppearanceLayout layout;
        layout.setIconOnly(c.iconOnly);
        layout.setCompact(c.compact);
        EXPECT_EQ(layout.symbolSize(), c.symbolSize);
        EXPECT_EQ(layout.symbolFrame(), c.symbolFrame);
        EXPECT_EQ(layout.capsuleHeight(), c.capsuleHeight);
        EXPECT_EQ(layout.capsuleInset(), c.capsuleInset);
        EXPECT_EQ(layout.spacing(), c.spacing);
        EXPECT_EQ(layout.padding(), c.padding);
        EXPECT_EQ(layout.choiceMinimumWidth(), c.minWidth);
        EXPECT_EQ(layout.choiceMinimumHeight(), c.minHeight);
    }
}

TEST(VemoAppearanceLayout, ThreeChoicesInOrder) {
    const QVariantList choices = VemoAppearanceLayout().choices();
    const std::array<std::array<const char*, 3>, 3> expected{
        {{"automatic", "circle.lefthalf.filled", "Automatic"},
         {"light", "sun.max", "Light"},
         {"dark", "moon", "Dark"}}};
    ASSERT_EQ(choices.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QVariantMap choice = choices[i].toMap();
        const QString symbol = choice.value(QStringLiteral("symbol")).toString();
        EXPECT_EQ(choice.value(QStringLiteral("value")).toString(), QString::fromUtf8(expected[i][0]));
        EXPECT_EQ(symbol, QString::fromUtf8(expected[i][1]));
        EXPECT_EQ(choice.value(QStringLiteral("title")).toString(), QString::fromUtf8(expected[i][2]));
        EXPECT_FALSE(Symbols::glyph(symbol).isEmpty()) << "every choice draws its symbol";
    }
}

} // namespace
