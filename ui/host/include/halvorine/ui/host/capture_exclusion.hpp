#pragma once

#include <QByteArray>
#include <QObject>

class QWindow;

namespace halvorine::ui {

// Marks every window of the application, as soon as its X window exists and
// before it is mapped, with the X property that the screen capture blacks
// out: the stream must never show the application itself, least of all a
// pairing QR code. Installed on the application, it sees every window made
// afterwards (main window, sheets, alerts, menus, tooltips). On a display
// that is not X11 it does nothing.
class CaptureExclusion : public QObject {
    Q_OBJECT
  public:
    // `property`: the property's name; its value is the cardinal 1.
    explicit CaptureExclusion(QByteArray property, QObject* parent = nullptr);

    // Sets the property on `window`'s X window, if it has one.
    void mark(QWindow& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QByteArray property_;
    // The interned atom, once known; 0 before.
    quint32 atom_ = 0;
};

} // namespace halvorine::ui
