#pragma once

#include <QObject>
#include <QVariantList>

namespace halvorine::ui {

// The measures of the appearance picker's two variants, and its three
// choices. The labelled variant is a padded row of pills like the option
// picker; the symbol variant is a bare row of 44-point hit squares over a
// capsule that may be lower than they are.
class VemoAppearanceLayout : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool iconOnly READ iconOnly WRITE setIconOnly NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    // Each choice as {value, symbol, title}; the title is an English key.
    Q_PROPERTY(QVariantList choices READ choices CONSTANT)
    // The symbol variant: the symbol's point size and the square it sits in
    // (0 in the labelled variant, whose symbol follows the label font).
    Q_PROPERTY(double symbolSize READ symbolSize NOTIFY changed)
    Q_PROPERTY(double symbolFrame READ symbolFrame NOTIFY changed)
    // The picker's background: its height (0: as high as the padded row)
    // and how far it stays in from the left and right ends.
    Q_PROPERTY(double capsuleHeight READ capsuleHeight NOTIFY changed)
    Q_PROPERTY(double capsuleInset READ capsuleInset NOTIFY changed)
    Q_PROPERTY(double spacing READ spacing NOTIFY changed)
    Q_PROPERTY(double padding READ padding NOTIFY changed)
    Q_PROPERTY(double choiceMinimumWidth READ choiceMinimumWidth NOTIFY changed)
    Q_PROPERTY(double choiceMinimumHeight READ choiceMinimumHeight NOTIFY changed)

  public:
    using QObject::QObject;

    bool iconOnly() const { return iconOnly_; }
    void setIconOnly(bool value);
    // Only the symbol variant has a compact form.
    bool compact() const { return compact_; }
    void setCompact(bool value);

    QVariantList choices() const;
    double symbolSize() const;
    double symbolFrame() const;
    double capsuleHeight() const;
    double capsuleInset() const;
    double spacing() const { return iconOnly_ ? 0 : 3; }
    double padding() const { return iconOnly_ ? 0 : 4; }
    double choiceMinimumWidth() const { return iconOnly_ ? 44 : 0; }
    // The labelled pill's own frame is at least 44 high, above the 36 that
    // every labelled choice is given.
    double choiceMinimumHeight() const { return 44; }

  Q_SIGNALS:
    void changed();

  private:
    bool iconOnly_ = false;
    bool compact_ = false;
};

} // namespace halvorine::ui
