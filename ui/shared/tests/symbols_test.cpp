#include "gui_application.hpp"
#include "halvorine/ui/shared/symbols.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QRawFont>
#include <QRegularExpression>
#include <gtest/gtest.h>

using halvorine::ui::Symbols;

namespace {

// The font package ships its own name → codepoint list; every entry of ours
// must agree with it, and the font must hold the glyph.
QHash<QString, char32_t> packageCodepoints() {
    QFile file(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    QHash<QString, char32_t> map;
    if (!file.open(QIODevice::ReadOnly)) {
        return map;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpression line(QStringLiteral("\"([a-z0-9_]+)\": ([0-9a-f]+),"));
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        map.insert(match.captured(1), char32_t(match.captured(2).toUInt(nullptr, 16)));
    }
    return map;
}

} // namespace

TEST(Symbols, EveryNameResolvesToAGlyphTheFontHas) {
    guiApplication();
    const QRawFont font(QString::fromLatin1(Symbols::fontPath), 24);
    ASSERT_TRUE(font.isValid());
    const auto codepoints = packageCodepoints();
    ASSERT_FALSE(codepoints.isEmpty());
    QSet<QString> names;
    for (const auto& entry : Symbols::catalogue()) {
        const QString name = QString::fromLatin1(entry.name);
        EXPECT_FALSE(names.contains(name)) << entry.name;
        names.insert(name);
        EXPECT_EQ(codepoints.value(QString::fromLatin1(entry.material)), entry.codepoint) << entry.name;
        EXPECT_TRUE(font.supportsCharacter(uint(entry.codepoint))) << entry.name;
        EXPECT_EQ(Symbols::glyph(name).toUcs4().value(0), uint(entry.codepoint)) << entry.name;
    }
}

TEST(Symbols, UnknownNamesDrawNothing) {
    guiApplication();
    EXPECT_TRUE(Symbols::glyph(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 16, 1.0).isNull());
    const QImage image = Symbols::pixmap(QStringLiteral("gearshape"), Qt::black, 16, 2.0).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            covered += qAlpha(image.pixel(x, y)) > 128;
        }
    }
    EXPECT_GT(covered, 100);
}
