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
    // The surface alone is a shade off the picker's track (235 on 241 in
    // light); the outline tells the chosen pill at better than 3:1 in both
    // schemes.
    c.selectionRim = primary(dark, 0.5);
    c.keycap = grey(dark ? 0.19 : 0.995);
    c.rim = primary(dark, 0.09);
    c.secondary = primary(dark, 0.5);
    c.faded = primary(dark, 0.3);
    c.disabledLabel = primary(dark, 0.6);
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

} // namespace halvorine::ui
