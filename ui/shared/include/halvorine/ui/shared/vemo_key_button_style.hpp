#pragma once

#include <QObject>

namespace halvorine::ui {

// The key-cap look of a keyboard drawn as buttons: weight, outline and the
// selection dot from `selected`, opacity and the one-point drop from the
// press, a stronger outline with increased contrast.
class VemoKeyButtonStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(bool increasedContrast READ increasedContrast WRITE setIncreasedContrast NOTIFY changed)
    Q_PROPERTY(int fontWeight READ fontWeight NOTIFY changed)
    Q_PROPERTY(double outlineOpacity READ outlineOpacity NOTIFY changed)
    Q_PROPERTY(double outlineWidth READ outlineWidth NOTIFY changed)
    Q_PROPERTY(double dotOpacity READ dotOpacity NOTIFY changed)
    Q_PROPERTY(double offset READ offset NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)
    Q_PROPERTY(int pressDuration READ pressDuration NOTIFY changed)
    Q_PROPERTY(int selectDuration READ selectDuration NOTIFY changed)

  public:
    using QObject::QObject;

    bool selected() const { return selected_; }
    void setSelected(bool value) { update(selected_, value); }
    bool enabled() const { return enabled_; }
    void setEnabled(bool value) { update(enabled_, value); }
    bool pressed() const { return pressed_; }
    void setPressed(bool value) { update(pressed_, value); }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool value) { update(reduceMotion_, value); }
    bool increasedContrast() const { return increasedContrast_; }
    void setIncreasedContrast(bool value) { update(increasedContrast_, value); }

    // A QFont::Weight.
    int fontWeight() const;
    double outlineOpacity() const;
    double outlineWidth() const { return selected_ ? 0.8 : 0.5; }
    double dotOpacity() const { return selected_ ? 1 : 0; }
    // How far the cap moves down while pressed.
    double offset() const { return pressed_ && !reduceMotion_ ? 1 : 0; }
    double opacity() const;
    // Milliseconds of the ease-outs; 0 means at once.
    int pressDuration() const { return reduceMotion_ ? 0 : 120; }
    int selectDuration() const { return reduceMotion_ ? 0 : 160; }

  Q_SIGNALS:
    void changed();

  private:
    void update(bool& field, bool value);

    bool selected_ = false;
    bool enabled_ = true;
    bool pressed_ = false;
    bool reduceMotion_ = false;
    bool increasedContrast_ = false;
};

} // namespace halvorine::ui
