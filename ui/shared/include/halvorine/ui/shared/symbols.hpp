#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <span>

namespace halvorine::ui {

// The product's symbols, each drawn as one glyph of the Material Icons font
// (Debian's fonts-material-design-icons-iconfont), tinted by the caller.
class Symbols : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString family READ family CONSTANT)

  public:
    struct Entry {
        const char* name;     // the product's symbol name
        const char* material; // the font's own name for the glyph
        char32_t codepoint;
    };
    static std::span<const Entry> catalogue();

    // Where Debian installs the font.
    static constexpr const char* fontPath =
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

    using QObject::QObject;

    // Loads the font once; its family name, empty when it is missing.
    static QString family();
    // The glyph for a symbol name as text; empty for an unknown name, which
    // is reported once per name.
    Q_INVOKABLE static QString glyph(const QString& name);
    // The glyph's pixel size for a symbol drawn at the product's point size:
    // a Material glyph fills its em square, the product's symbols sit inside
    // the line like text, a little smaller than the em.
    Q_INVOKABLE static int pixelSize(double pointSize);
    static QFont font(double pointSize);
    // A tinted symbol for widgets (the tray menu); a null pixmap for an
    // unknown name. `size` is in logical pixels.
    static QPixmap pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio);
};

} // namespace halvorine::ui
