#pragma once

#include "halvorine/ui/shared/ui_settings.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <array>
#include <optional>

namespace halvorine::ui {

// The four steps of the setup wizard, in the order it walks them.
enum class HostSetupStep : int { screen = 0, input = 1, preferences = 2, connection = 3 };

inline constexpr std::array<HostSetupStep, 4> allHostSetupSteps{
    HostSetupStep::screen, HostSetupStep::input, HostSetupStep::preferences, HostSetupStep::connection};

// The step stored as `raw`, or none outside 0...3.
std::optional<HostSetupStep> hostSetupStep(int raw);
// The step's English name; whoever shows it looks it up through L.
QString title(HostSetupStep step);

// The remembered progress of the setup wizard, kept in the settings so that
// a relaunch resumes where the user left: whether setup is complete, the
// current step, and whether each permission prompt was shown once.
//
// From C++ it is made whole by its constructor. From QML the window sets
// `settings`, `hasExistingRegistration` and `hasUsedHost` and the object
// reads the store once, when the component is complete; later changes of
// those three are ignored, as the window keeps its first progress object.
class HostSetupProgress : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(halvorine::ui::UiSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool hasExistingRegistration MEMBER hasExistingRegistration_ NOTIFY settingsChanged)
    Q_PROPERTY(bool hasUsedHost MEMBER hasUsedHost_ NOTIFY settingsChanged)
    Q_PROPERTY(bool completed READ completed WRITE setCompleted NOTIFY completedChanged)
    Q_PROPERTY(int step READ stepValue WRITE setStepValue NOTIFY stepChanged)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY stepChanged)
    Q_PROPERTY(bool screenRequested READ screenRequested WRITE setScreenRequested NOTIFY requestedChanged)
    Q_PROPERTY(bool inputRequested READ inputRequested WRITE setInputRequested NOTIFY requestedChanged)

  public:
    // HostSetupStep for QML, which reaches enumerators only by capitalised
    // names.
    enum Step {
        Screen = int(HostSetupStep::screen),
        Input = int(HostSetupStep::input),
        Preferences = int(HostSetupStep::preferences),
        Connection = int(HostSetupStep::connection),
    };
    Q_ENUM(Step)

    static constexpr const char* completedKey = "hostSetupCompleted";
    static constexpr const char* stepKey = "hostSetupStep";
    static constexpr const char* screenRequestedKey = "hostSetupScreenRequested";
    static constexpr const char* inputRequestedKey = "hostSetupInputRequested";

    explicit HostSetupProgress(QObject* parent = nullptr);
    HostSetupProgress(UiSettings& defaults, bool hasExistingRegistration, bool hasUsedHost,
                      QObject* parent = nullptr);

    UiSettings* settings() const { return defaults_; }
    void setSettings(UiSettings* settings);

    bool completed() const { return completed_; }
    // Publishes only; `finish` is what stores completion.
    void setCompleted(bool completed);

    HostSetupStep step() const { return step_; }
    void setStep(HostSetupStep step);
    int stepValue() const { return int(step_); }
    // Values outside 0...3 are ignored.
    void setStepValue(int raw);
    QString stepTitle() const { return title(step_); }

    // Read from and written to the store on every access.
    bool screenRequested() const;
    void setScreenRequested(bool requested);
    bool inputRequested() const;
    void setInputRequested(bool requested);

    // Moves the step back to the first one whose permission is missing.
    Q_INVOKABLE void resume(bool screenAllowed, bool inputAllowed);
    // Completes the setup when both permissions are there and the server
    // runs; true when setup is complete afterwards.
    Q_INVOKABLE bool finish(bool screenAllowed, bool inputAllowed, bool serverReady);

    void classBegin() override {}
    void componentComplete() override;

  Q_SIGNALS:
    void settingsChanged();
    void completedChanged();
    void stepChanged();
    void requestedChanged();

  private:
    void load();

    QPointer<UiSettings> defaults_;
    bool hasExistingRegistration_ = false;
    bool hasUsedHost_ = false;
    bool loaded_ = false;
    bool completed_ = false;
    HostSetupStep step_ = HostSetupStep::screen;
};

} // namespace halvorine::ui
