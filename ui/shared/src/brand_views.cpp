#include "brand_views.hpp"

#include "halvorine/ui/shared/shared_look.hpp"
#include "halvorine/ui/shared/vemo_artwork.hpp"
#include "halvorine/ui/shared/vemo_brand.hpp"

#include <QPainter>
#include <QQmlEngine>

namespace halvorine::ui {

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

VemoIllustration::VemoIllustration(QQuickItem* parent) : ThemedPaintedItem(parent) {
    setImplicitSize(frameWidth, frameHeight);
}

void VemoIllustration::paint(QPainter* painter) {
    VemoArtwork::draw(*painter, centredFrame({frameWidth, frameHeight}), darkScheme());
}

void registerBrandTypes(const char* uri) {
    qmlRegisterType<VemoSymbol>(uri, 1, 0, "VemoSymbol");
    qmlRegisterType<VemoMark>(uri, 1, 0, "VemoMark");
    qmlRegisterType<VemoIllustration>(uri, 1, 0, "VemoIllustration");
}

} // namespace halvorine::ui
