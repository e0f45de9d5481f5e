#include "halvorine/ui/shared/symbols.hpp"

#include <QFontDatabase>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QtGlobal>
#include <array>
#include <cmath>

namespace halvorine::ui {

namespace {

// Names with a weaker match are listed in DESIGN.md as accepted substitutes.
constexpr std::array<Symbols::Entry, 50> entries{{
    {"circle.lefthalf.filled", "contrast", 0xeb37},
    {"sun.max", "light_mode", 0xe518},
    {"moon", "dark_mode", 0xe51c},
    {"cup.and.saucer", "coffee", 0xefef},
    {"chevron.down", "expand_more", 0xe5cf},
    {"shippingbox", "inventory_2", 0xe1a1},
    {"checkmark.shield", "verified_user", 0xe8e8},
    {"qrcode.viewfinder", "qr_code_scanner", 0xf206},
    {"display", "desktop_windows", 0xe30c},
    {"speaker.wave.2", "volume_up", 0xe050},
    {"mic", "mic_none", 0xe02a},
    {"iphone", "smartphone", 0xe32c},
    {"power", "power_settings_new", 0xe8ac},
    {"network", "lan", 0xeb2f},
    {"questionmark.circle", "help_outline", 0xe8fd},
    {"apps.iphone", "apps", 0xe5c3},
    {"cursorarrow", "north_west", 0xf1e2},
    {"checkmark.circle", "check_circle_outline", 0xe92d},
    {"wifi", "wifi", 0xe63e},
    {"desktopcomputer", "desktop_mac", 0xe30b},
    {"cable.connector", "cable", 0xefe6},
    {"keyboard", "keyboard", 0xe312},
    {"headphones", "headphones", 0xf01f},
    {"qrcode", "qr_code", 0xef6b},
    {"hand.tap", "touch_app", 0xe913},
    {"gearshape", "settings", 0xe8b8},
    {"link", "link", 0xe157},
    {"globe", "language", 0xe894},
    {"command", "keyboard_command_key", 0xeae7},
    {"arrow.left", "arrow_back", 0xe5c4},
    {"rectangle.and.hand.point.up.left", "pan_tool_alt", 0xebb9},
    {"hand.draw", "swipe_vertical", 0xeb51},
    {"arrow.right", "arrow_forward", 0xe5c8},
    {"hand.raised", "back_hand", 0xe764},
    {"doc.text", "description", 0xe873},
    {"arrow.up.right", "north_east", 0xf1e1},
    {"exclamationmark.circle", "error_outline", 0xe001},
    {"pause.circle", "pause_circle_outline", 0xe036},
    {"play.circle", "play_circle_outline", 0xe039},
    {"macwindow", "web_asset", 0xe069},
    {"eye", "visibility", 0xe8f4},
    {"xmark", "close", 0xe5cd},
    {"exclamationmark.triangle", "warning_amber", 0xf083},
    {"slider.horizontal.3", "tune", 0xe429},
    {"pause.fill", "pause", 0xe034},
    {"play.fill", "play_arrow", 0xe037},
    {"ellipsis", "more_horiz", 0xe5d3},
    {"pencil", "edit", 0xe3c9},
    {"minus.circle", "remove_circle_outline", 0xe15d},
    {"rectangle.on.rectangle", "filter_none", 0xe3e0},
}};

} // namespace

std::span<const Symbols::Entry> Symbols::catalogue() {
    return entries;
}

QString Symbols::family() {
    static const QString loaded = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontPath));
        if (id < 0) {
            qWarning("symbols: the Material Icons font is missing (%s)", fontPath);
            return QString();
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return loaded;
}

QString Symbols::glyph(const QString& name) {
    for (const Entry& entry : entries) {
        if (name == QLatin1String(entry.name)) {
            const char32_t codepoint = entry.codepoint;
            return QString::fromUcs4(&codepoint, 1);
        }
    }
    static QMutex mutex;
    static QSet<QString> reported;
    QMutexLocker lock(&mutex);
    if (!name.isEmpty() && !reported.contains(name)) {
        reported.insert(name);
        qWarning("symbols: no glyph for \"%s\"", qPrintable(name));
    }
    return {};
}

int Symbols::pixelSize(double pointSize) {
    return std::max(1, int(std::lround(pointSize * 1.15)));
}

QFont Symbols::font(double pointSize) {
    QFont font(family());
    font.setPixelSize(pixelSize(pointSize));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap Symbols::pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio) {
    const QString text = glyph(name);
    if (text.isEmpty()) {
        return {};
    }
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont glyphFont(family());
    glyphFont.setPixelSize(size);
    glyphFont.setStyleStrategy(QFont::NoFontMerging);
    painter.setFont(glyphFont);
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, text);
    return pixmap;
}

} // namespace halvorine::ui
