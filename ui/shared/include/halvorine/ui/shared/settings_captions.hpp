#pragma once

#include <QObject>
#include <QString>

namespace halvorine::ui {

// Which caption the settings panels show. Each answer is the English key;
// the panel looks it up with L, so the rules read the same in every
// language. An empty answer means no caption.
class SettingsCaptions : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Under the appearance picker: the time rule for "automatic", a hint
    // for everything else (also for a stored text that is none of the
    // choices).
    Q_INVOKABLE QString appearance(const QString& selection) const;

    // What the keep-awake policy ("off", "whileConnected", "whileAvailable")
    // does.
    Q_INVOKABLE QString keepAwake(const QString& policy) const;
    // Whether sleep is being prevented right now.
    Q_INVOKABLE QString keepAwakeState(bool active) const;

    // What the video quality ("sharp", "balanced") gives.
    Q_INVOKABLE QString videoQuality(const QString& quality) const;
    // The status line under it: the first that applies of a change under
    // way, a per-phone choice and the default for phones without one.
    Q_INVOKABLE QString videoQualityStatus(bool changing, bool perDevice, bool isDefault) const;
};

} // namespace halvorine::ui
