#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QUrl>
#include <functional>
#include <memory>

class QQmlEngine;

namespace halvorine::ui {

class HostController;
class HostMenu;
class HostPresentation;
class UiSettings;

// The application's windows and tray around the one controller and the one
// presentation: the main window, opened at launch and by every "open"
// action (made when it is closed, brought forward and activated when it is
// open, never a second one), and the tray icon with its menu, shown while
// "showMenuBarExtra" is on (absent counts as on) and the desktop has a tray.
//
// Closing the main window while no tray icon shows quits: nothing may keep
// listening and holding off sleep with nothing on screen. Quitting ends
// hosting through the controller and then reports `finished`; the caller
// releases the engine and leaves the event loop.
class HostShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickWindow* mainWindow READ mainWindow NOTIFY mainWindowChanged)
    Q_PROPERTY(bool trayVisible READ trayVisible NOTIFY trayVisibleChanged)

  public:
    struct Options {
        // Whether the desktop shows tray icons; none: ask Qt.
        std::function<bool()> trayAvailable;
        // The main window's QML (a Window taking `host`, `presentation` and
        // `shell`).
        QUrl window = QUrl(QStringLiteral("qrc:/Halvorine/Host/HostWindow.qml"));
    };

    HostShell(HostController& host, HostPresentation& presentation, UiSettings& settings, QQmlEngine& engine,
              Options options, QObject* parent = nullptr);
    ~HostShell() override;

    QQuickWindow* mainWindow() const { return window_; }
    bool trayVisible() const;
    HostMenu& menu() const { return *menu_; }
    QSystemTrayIcon* tray() const { return tray_; }

    // Makes the main window when there is none, else brings it forward;
    // then activates it.
    Q_INVOKABLE void openMainWindow();
    // The Settings command and the menu's settings items: guide = false,
    // settings = true, then the window.
    Q_INVOKABLE void showSettings();
    // settings = false, guide = true, then the window.
    Q_INVOKABLE void showGuide();
    // Both sheets go, the window opens, and an invitation is asked for
    // unless one is open (its QR code and expiry stay as they are).
    Q_INVOKABLE void pairPhone();
    // Pauses hosting while it runs, else starts it; the controller decides
    // when busy.
    Q_INVOKABLE void toggleHosting();
    // Closes the windows, ends hosting, then `finished`.
    Q_INVOKABLE void quit();

  Q_SIGNALS:
    void mainWindowChanged();
    void trayVisibleChanged();
    // Hosting has ended after quit(): the engine may go.
    void finished();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void command(const QString& name);
    void updateTray();
    void mainWindowClosed();

    HostController& host_;
    HostPresentation& presentation_;
    UiSettings& settings_;
    QQmlEngine& engine_;
    Options options_;
    std::unique_ptr<HostMenu> menu_;
    QPointer<QSystemTrayIcon> tray_;
    QPointer<QQuickWindow> window_;
    bool quitting_ = false;
};

} // namespace halvorine::ui
