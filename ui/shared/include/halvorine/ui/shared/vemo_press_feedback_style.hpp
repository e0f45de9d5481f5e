#pragma once

#include <QObject>

namespace halvorine::ui {

// The quiet press of a pill: its label dims while held, nothing moves, and
// nothing animates, so a row of pills never jitters under the pointer.
class VemoPressFeedbackStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)

  public:
    using QObject::QObject;

    bool pressed() const { return pressed_; }
    void setPressed(bool value);
    double opacity() const { return pressed_ ? 0.55 : 1.0; }

  Q_SIGNALS:
    void changed();

  private:
    bool pressed_ = false;
};

} // namespace halvorine::ui
