#include "halvorine/ui/shared/vemo_theme.hpp"

namespace halvorine::ui {

namespace {

QColor grey(double whiteLevel) {
    return QColor::fromRgbF(float(whiteLevel), float(whiteLevel), float(whiteLevel), 1.0f);
}

// The primary text colour of the scheme, at an opacity.
QColor primary(bool dark, double opacity) {
    const float level = dark ? 1.0f : 0.0f;
    return QColor::fromRgbF(level, level, level, float(opacity));
}

} // namespace

const QColor VemoTheme::green = QColor(0x34, 0xc7, 0x59);

VemoColours VemoColours::forScheme(bool dark) {
    VemoColours c;
    c.ink = primary(dark, 0.85);
    c.accent = dark ? Qt::white : Qt::black;
    c.canvas = dark ? Qt::black : Qt::white;
    c.panel = grey(dark ? 0.085 : 0.965);
    c.selectionSurface = grey(dark ? VemoTheme::selectedDark : VemoTheme::selectedLight);
    c.keycap = grey(dark ? 0.19 : 0.995);
    c.rim = primary(dark, 0.09);
    c.secondary = primary(dark, 0.5);
    return c;
}

void VemoTheme::setDark(bool dark) {
    if (dark == dark_) {
        return;
    }
    dark_ = dark;
    colours_ = VemoColours::forScheme(dark);
    Q_EMIT changed();
}

QPalette VemoTheme::paletteFor(const VemoColours& c) {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.canvas);
        p.setColor(group, QPalette::WindowText, c.ink);
        p.setColor(group, QPalette::Base, c.canvas);
        p.setColor(group, QPalette::AlternateBase, c.panel);
        p.setColor(group, QPalette::Text, c.ink);
        p.setColor(group, QPalette::Button, c.panel);
        p.setColor(group, QPalette::ButtonText, c.ink);
        p.setColor(group, QPalette::Highlight, c.accent);
        p.setColor(group, QPalette::HighlightedText, c.canvas);
        p.setColor(group, QPalette::PlaceholderText, c.secondary);
        p.setColor(group, QPalette::ToolTipBase, c.panel);
        p.setColor(group, QPalette::ToolTipText, c.ink);
        p.setColor(group, QPalette::Mid, c.rim);
        p.setColor(group, QPalette::Light, c.selectionSurface);
        p.setColor(group, QPalette::Dark, c.secondary);
        p.setColor(group, QPalette::Link, c.ink);
    }
    QColor faded = c.ink;
    faded.setAlphaF(0.35f);
    p.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    p.setColor(QPalette::Disabled, QPalette::Text, faded);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
    p.setColor(QPalette::Disabled, QPalette::Window, c.canvas);
    p.setColor(QPalette::Disabled, QPalette::Base, c.canvas);
    p.setColor(QPalette::Disabled, QPalette::Button, c.panel);
    return p;
}

} // namespace halvorine::ui
