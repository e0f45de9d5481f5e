#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <array>

namespace halvorine::ui {

// The tray icon's size in logical pixels.
inline constexpr QSize trayIconSize{20, 18};

// The brand outline filled in one colour (non-zero rule) inside the tray
// icon's rectangle less one pixel on every side, drawn for
// `devicePixelRatio`. Only the coverage carries meaning: the tray chooses
// the colour for its panel. A ratio that is not a positive number counts as 1.
QImage trayIconImage(qreal devicePixelRatio, const QColor& colour = Qt::black);
QPixmap trayIconPixmap(qreal devicePixelRatio, const QColor& colour = Qt::black);

// The sides, in pixels, at which the application icon is drawn for the
// icon theme and for windows.
inline constexpr std::array<int, 7> applicationIconSides{16, 24, 32, 48, 64, 128, 256};

// The application icon, `side` × `side` pixels: the mark in a light grey
// on a dark rounded tile, legible on light and dark panels alike.
QImage applicationIconImage(int side);

// Every side of `applicationIconSides`, for windows and the tray's menu.
QIcon applicationIcon();

} // namespace halvorine::ui
