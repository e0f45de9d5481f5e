#pragma once

#include <QColor>
#include <QObject>

namespace halvorine::ui {

// The monochrome palette of every window, for one scheme.
struct VemoColours {
    QColor ink;              // text, icons, filled prominent buttons
    QColor accent;           // tint of controls
    QColor canvas;           // window and sheet backgrounds
    QColor panel;            // card and button fills
    QColor selectionSurface; // the chosen pill, selected key caps
    QColor selectionRim;     // the chosen pill's outline: its state at 3:1
    QColor keycap;           // key caps
    QColor rim;              // outlines of cards, buttons and pickers
    QColor secondary;        // captions
    QColor faded;            // text of disabled controls
    QColor disabledLabel;    // a disabled button's label: dimmed, still 4.5:1

    static VemoColours forScheme(bool dark);
};

// The palette that QML binds to. Every window shows the one scheme the
// appearance controller decides, so a single object serves them all; a
// scheme change redraws every bound colour at once.
class VemoTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY changed)
    Q_PROPERTY(QColor panel READ panel NOTIFY changed)
    Q_PROPERTY(QColor selectionSurface READ selectionSurface NOTIFY changed)
    Q_PROPERTY(QColor selectionRim READ selectionRim NOTIFY changed)
    Q_PROPERTY(QColor keycap READ keycap NOTIFY changed)
    Q_PROPERTY(QColor rim READ rim NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor faded READ faded NOTIFY changed)
    Q_PROPERTY(QColor disabledLabel READ disabledLabel NOTIFY changed)
    Q_PROPERTY(QColor switchGreen READ switchGreen CONSTANT)
    Q_PROPERTY(double selectedLight MEMBER selectedLight CONSTANT)
    Q_PROPERTY(double selectedDark MEMBER selectedDark CONSTANT)

  public:
    // The white levels of the selection surface.
    static constexpr double selectedLight = 0.92;
    static constexpr double selectedDark = 0.26;
    // The one colour outside the greys: the tint of switches.
    static const QColor green;

    using QObject::QObject;

    bool dark() const { return dark_; }
    void setDark(bool dark);

    const VemoColours& colours() const { return colours_; }
    QColor ink() const { return colours_.ink; }
    QColor accent() const { return colours_.accent; }
    QColor canvas() const { return colours_.canvas; }
    QColor panel() const { return colours_.panel; }
    QColor selectionSurface() const { return colours_.selectionSurface; }
    QColor selectionRim() const { return colours_.selectionRim; }
    QColor keycap() const { return colours_.keycap; }
    QColor rim() const { return colours_.rim; }
    QColor secondary() const { return colours_.secondary; }
    QColor faded() const { return colours_.faded; }
    QColor disabledLabel() const { return colours_.disabledLabel; }
    QColor switchGreen() const { return green; }

  Q_SIGNALS:
    void changed();

  private:
    bool dark_ = false;
    VemoColours colours_ = VemoColours::forScheme(false);
};

} // namespace halvorine::ui
