#include "brand_views.hpp"

#include "halvorine/ui/shared/shared_look.hpp"
#include "halvorine/ui/shared/vemo_artwork.hpp"
#include "halvorine/ui/shared/vemo_brand.hpp"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QQmlEngine>
#include <QRawFont>

namespace halvorine::ui {

namespace {

// A glyph as an outline in pixels of a 1000-pixel font, with the square of
// its em, so that it scales without the integer steps of pixel font sizes.
struct Glyph {
    QPainterPath path;
    QRectF em;
};

// The desktop computer of the icon font; an empty outline, reported once,
// when the font is not installed (a stand-in glyph would be a wrong picture).
const Glyph& desktopGlyph() {
    static const Glyph glyph = [] {
        const QString family = QStringLiteral("Material Icons");
        const QChar symbol(char16_t(0xE30B));
        QFont font(family);
        font.setPixelSize(1000);
        Glyph made;
        if (QFontInfo(font).family() != family || !QRawFont::fromFont(font).supportsCharacter(symbol)) {
            qWarning("VemoMacIcon: the font \"%s\" with its desktop computer glyph is missing",
                     qPrintable(family));
            return made;
        }
        const QFontMetricsF metrics(font);
        made.path.addText(0, 0, font, QString(symbol));
        made.em = QRectF(0, -metrics.ascent(), metrics.horizontalAdvance(symbol),
                         metrics.ascent() + metrics.descent());
        return made;
    }();
    return glyph;
}

} // namespace

ThemedPaintedItem::ThemedPaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ThemedPaintedItem::classBegin() {
    QQuickPaintedItem::classBegin();
    SharedLook* look = SharedLook::of(qmlEngine(this));
    if (look == nullptr) {
        return;
    }
    theme_ = &look->theme();
    connect(theme_, &VemoTheme::changed, this, [this] {
        schemeChanged();
        update();
    });
}

VemoColours ThemedPaintedItem::colours() const {
    return theme_ ? theme_->colours() : VemoColours::forScheme(false);
}

bool ThemedPaintedItem::darkScheme() const {
    return theme_ && theme_->dark();
}

QRectF ThemedPaintedItem::centredFrame(const QSizeF& size) const {
    return QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

VemoSymbol::VemoSymbol(QQuickItem* parent) : ThemedPaintedItem(parent) {}

QColor VemoSymbol::color() const {
    return color_.isValid() ? color_ : colours().ink;
}

void VemoSymbol::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void VemoSymbol::resetColor() {
    setColor(QColor());
}

void VemoSymbol::setFillRule(Qt::FillRule rule) {
    if (rule == fillRule_) {
        return;
    }
    fillRule_ = rule;
    Q_EMIT fillRuleChanged();
    update();
}

void VemoSymbol::schemeChanged() {
    if (!color_.isValid()) {
        Q_EMIT colorChanged();
    }
}

void VemoSymbol::paint(QPainter* painter) {
    QPainterPath path = VemoBrand::symbol(boundingRect());
    path.setFillRule(fillRule_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, color());
}

VemoMark::VemoMark(QQuickItem* parent) : ThemedPaintedItem(parent) {
    setImplicitSize(size_, size_);
}

void VemoMark::setSize(qreal size) {
    if (size == size_) {
        return;
    }
    size_ = size;
    setImplicitSize(size, size);
    Q_EMIT sizeChanged();
    update();
}

void VemoMark::paint(QPainter* painter) {
    QPainterPath path = VemoBrand::symbol(centredFrame({size_, size_}));
    path.setFillRule(Qt::OddEvenFill);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, colours().ink);
}

VemoMacIcon::VemoMacIcon(QQuickItem* parent) : ThemedPaintedItem(parent) {
    setImplicitSize(size_, size_);
}

void VemoMacIcon::setSize(qreal size) {
    if (size == size_) {
        return;
    }
    size_ = size;
    setImplicitSize(size, size);
    Q_EMIT sizeChanged();
    update();
}

QColor VemoMacIcon::color() const {
    return color_.isValid() ? color_ : colours().ink;
}

void VemoMacIcon::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void VemoMacIcon::resetColor() {
    setColor(QColor());
}

void VemoMacIcon::schemeChanged() {
    if (!color_.isValid()) {
        Q_EMIT colorChanged();
    }
}

void VemoMacIcon::paint(QPainter* painter) {
    if (!(size_ > 0)) {
        return;
    }
    const Glyph& glyph = desktopGlyph();
    if (glyph.path.isEmpty()) {
        return;
    }
    // The em square of a 0.8 × size font, centred in the frame.
    const qreal scale = 0.8 * size_ / glyph.em.height();
    QTransform place;
    place.translate(centredFrame({size_, size_}).center().x(), centredFrame({size_, size_}).center().y());
    place.scale(scale, scale);
    place.translate(-glyph.em.center().x(), -glyph.em.center().y());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(place.map(glyph.path), color());
}

VemoIllustration::VemoIllustration(QQuickItem* parent) : ThemedPaintedItem(parent) {
    setImplicitSize(frameWidth, frameHeight);
}

void VemoIllustration::paint(QPainter* painter) {
    VemoArtwork::draw(*painter, centredFrame({frameWidth, frameHeight}), darkScheme());
}

void registerBrandTypes(const char* uri) {
    qmlRegisterType<VemoSymbol>(uri, 1, 0, "VemoSymbol");
    qmlRegisterType<VemoMark>(uri, 1, 0, "VemoMark");
    qmlRegisterType<VemoMacIcon>(uri, 1, 0, "VemoMacIcon");
    qmlRegisterType<VemoIllustration>(uri, 1, 0, "VemoIllustration");
}

} // namespace halvorine::ui
