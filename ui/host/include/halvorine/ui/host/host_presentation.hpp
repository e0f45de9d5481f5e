#pragma once

#include <QObject>

namespace halvorine::ui {

// The requests, from the tray menu and the Settings command, for one of the
// main window's two sheets: `settings` shows the settings sheet, `guide` the
// manual. The window's sheets write false when they are dismissed.
//
// The writers below clear the other sheet's flag before they set the one
// they ask for, so the two are never both true and a view that follows the
// flags closes one sheet before it opens the other.
//
// `trayAvailable` tells the window whether the desktop shows tray icons at
// all (the shell writes it): without them closing the window quits.
//
// While the setup wizard is on screen (`setupShowing`, set by the window)
// neither sheet is asked for: the guide goes to the wizard's own manual
// (`setupGuideRequested`), and settings are ignored, so nothing pops up
// once the setup is done.
class HostPresentation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool guide READ guide WRITE setGuide NOTIFY guideChanged)
    Q_PROPERTY(bool setupShowing READ setupShowing WRITE setSetupShowing NOTIFY setupShowingChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable WRITE setTrayAvailable NOTIFY trayAvailableChanged)

  public:
    using QObject::QObject;

    bool settings() const { return settings_; }
    bool guide() const { return guide_; }
    bool setupShowing() const { return setupShowing_; }
    bool trayAvailable() const { return trayAvailable_; }
    void setTrayAvailable(bool value);
    void setSettings(bool value);
    void setGuide(bool value);
    // Showing the setup takes both sheets down.
    void setSetupShowing(bool value);

    // guide = false, then settings = true.
    Q_INVOKABLE void requestSettings();
    // settings = false, then guide = true.
    Q_INVOKABLE void requestGuide();
    // settings = false, then guide = false: both sheets go, for pairing.
    Q_INVOKABLE void dismissSheets();

  Q_SIGNALS:
    void settingsChanged();
    void guideChanged();
    void setupShowingChanged();
    void trayAvailableChanged();
    // The guide was asked for while the setup shows.
    void setupGuideRequested();

  private:
    bool settings_ = false;
    bool guide_ = false;
    bool setupShowing_ = false;
    bool trayAvailable_ = true;
};

} // namespace halvorine::ui
