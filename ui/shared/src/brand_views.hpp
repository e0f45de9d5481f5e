#pragma once

#include "halvorine/ui/shared/vemo_theme.hpp"

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>

namespace halvorine::ui {

// A painted item that takes its colours from the palette of the engine that
// made it and paints again whenever the scheme changes. Made outside an
// engine with a SharedLook it paints in the light scheme.
class ThemedPaintedItem : public QQuickPaintedItem {
    Q_OBJECT
  public:
    explicit ThemedPaintedItem(QQuickItem* parent = nullptr);
    void classBegin() override;

  protected:
    VemoColours colours() const;
    bool darkScheme() const;
    // A frame of `size` centred in the item, as a fixed frame sits in a
    // larger space.
    QRectF centredFrame(const QSizeF& size) const;
    // Called after a scheme change, before painting again.
    virtual void schemeChanged() {}

  private:
    QPointer<VemoTheme> theme_;
};

// The brand outline as a shape: fitted into the item's whole rectangle and
// filled in `color` (the palette's ink until one is set) by `fillRule`.
class VemoSymbol : public ThemedPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor RESET resetColor NOTIFY colorChanged)
    Q_PROPERTY(Qt::FillRule fillRule READ fillRule WRITE setFillRule NOTIFY fillRuleChanged)
  public:
    explicit VemoSymbol(QQuickItem* parent = nullptr);

    QColor color() const;
    void setColor(const QColor& color);
    void resetColor();
    Qt::FillRule fillRule() const { return fillRule_; }
    void setFillRule(Qt::FillRule rule);

    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void colorChanged();
    void fillRuleChanged();

  protected:
    void schemeChanged() override;

  private:
    QColor color_; // invalid: the palette's ink
    Qt::FillRule fillRule_ = Qt::WindingFill;
};

// The filled brand mark: the outline in the palette's ink, even-odd, in a
// `size` × `size` frame centred in the item.
class VemoMark : public ThemedPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
  public:
    explicit VemoMark(QQuickItem* parent = nullptr);

    qreal size() const { return size_; }
    void setSize(qreal size);

    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void sizeChanged();

  private:
    qreal size_ = 32;
};

// The illustration in a 280 × 245 frame centred in the item, in the greys
// of the current scheme.
class VemoIllustration : public ThemedPaintedItem {
    Q_OBJECT
  public:
    static constexpr qreal frameWidth = 280;
    static constexpr qreal frameHeight = 245;

    explicit VemoIllustration(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

// The brand's QML types under `uri` 1.0.
void registerBrandTypes(const char* uri);

} // namespace halvorine::ui
