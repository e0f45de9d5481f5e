#pragma once

#include <QObject>

namespace halvorine::ui {

// The capsule look of action buttons, as numbers a button binds to: its
// paddings and height from the weight and size, its opacity and scale from
// the button's state. Colours stay with the button, which reads the palette.
class VemoButtonStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prominent READ prominent WRITE setProminent NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(double horizontalPadding READ horizontalPadding NOTIFY changed)
    Q_PROPERTY(double minimumHeight READ minimumHeight NOTIFY changed)
    Q_PROPERTY(double outlineWidth READ outlineWidth NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(int pressDuration READ pressDuration NOTIFY changed)

  public:
    using QObject::QObject;

    bool prominent() const { return prominent_; }
    void setProminent(bool value) { update(prominent_, value); }
    bool compact() const { return compact_; }
    void setCompact(bool value) { update(compact_, value); }
    bool enabled() const { return enabled_; }
    void setEnabled(bool value) { update(enabled_, value); }
    bool pressed() const { return pressed_; }
    void setPressed(bool value) { update(pressed_, value); }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool value) { update(reduceMotion_, value); }

    double horizontalPadding() const { return compact_ ? 18 : 22; }
    double minimumHeight() const { return compact_ ? 44 : 52; }
    // Only the quiet weight is outlined; the filled one needs no edge.
    double outlineWidth() const { return prominent_ ? 0 : 0.5; }
    // Disabled wins over pressed: a disabled button does not answer a press.
    double opacity() const;
    double scale() const;
    // Milliseconds of the ease-out on press and release; 0 means at once.
    int pressDuration() const { return reduceMotion_ ? 0 : 120; }

  Q_SIGNALS:
    void changed();

  private:
    void update(bool& field, bool value);

    bool prominent_ = false;
    bool compact_ = false;
    bool enabled_ = true;
    bool pressed_ = false;
    bool reduceMotion_ = false;
};

} // namespace halvorine::ui
