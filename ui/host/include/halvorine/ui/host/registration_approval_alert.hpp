#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <memory>

class QQuickItem;

namespace halvorine::ui {

class HostController;

// The question asked when a paired iPhone asks to pair again and cannot prove
// its earlier pairing: a small window-modal alert over the window it belongs
// to. QML, module "Halvorine.Host":
//
//     RegistrationApprovalAlert {
//         host: root.host                  // HostController
//         active: setupCompleted && !showingSetup
//         parentWindow: root.Window.window // the window it stays above
//     }
//
//   host: HostController           whose pending approval is asked about
//   active: bool (default true)    this instance may show the question. The
//                                  main window's root and the setup wizard
//                                  each declare one; keep exactly one of them
//                                  active (the wizard's while it is up, in the
//                                  review sheet or filling the window; the
//                                  root's otherwise), so it is never up twice
//   parentWindow: Window (null)    the window it belongs to and blocks
//   shown: bool, read only         active and an approval pending
//   window: Window, read only      the alert's window while it exists
//
// It is up exactly while `shown`: title, the message naming the device by
// its registered name in curly quotes, "Cancel" and "Allow Pairing Again".
// Cancel and Escape answer (id, false); Allow Pairing Again answers (id,
// true); the controller then clears the approval, which takes the alert down.
// Closing its window any other way answers nothing and leaves it up. A newer
// approval shows its own name. Return does not allow: replacing a device's
// key takes a click.
class RegistrationApprovalAlert : public QObject {
    Q_OBJECT
    Q_PROPERTY(halvorine::ui::HostController* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QWindow* parentWindow READ parentWindow WRITE setParentWindow NOTIFY parentWindowChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QQuickWindow* window READ window NOTIFY shownChanged)

  public:
    explicit RegistrationApprovalAlert(QObject* parent = nullptr);
    ~RegistrationApprovalAlert() override;

    HostController* host() const { return host_; }
    void setHost(HostController* host);
    bool active() const { return active_; }
    void setActive(bool active);
    QWindow* parentWindow() const { return parentWindow_; }
    void setParentWindow(QWindow* window);
    bool shown() const;
    QQuickWindow* window() const { return window_.get(); }

    // The answers, as the buttons give them.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void allow();

  Q_SIGNALS:
    void hostChanged();
    void activeChanged();
    void parentWindowChanged();
    void shownChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    bool makeWindow();
    void fit();
    void answer(bool allow);

    QPointer<HostController> host_;
    bool active_ = true;
    QPointer<QWindow> parentWindow_;
    bool wasShown_ = false;
    std::unique_ptr<QQuickWindow> window_;
    QPointer<QQuickItem> panel_;
};

} // namespace halvorine::ui
