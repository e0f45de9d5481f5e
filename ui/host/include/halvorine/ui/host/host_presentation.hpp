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
class HostPresentation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool guide READ guide WRITE setGuide NOTIFY guideChanged)

  public:
    using QObject::QObject;

    bool settings() const { return settings_; }
    bool guide() const { return guide_; }
    void setSettings(bool value);
    void setGuide(bool value);

    // guide = false, then settings = true.
    Q_INVOKABLE void requestSettings();
    // settings = false, then guide = true.
    Q_INVOKABLE void requestGuide();
    // settings = false, then guide = false: both sheets go, for pairing.
    Q_INVOKABLE void dismissSheets();

  Q_SIGNALS:
    void settingsChanged();
    void guideChanged();

  private:
    bool settings_ = false;
    bool guide_ = false;
};

} // namespace halvorine::ui
