#pragma once

// moc cannot parse the engine's C++20 headers and needs nothing from them.
#ifndef Q_MOC_RUN
#include "halvorine/engine/host_state.hpp"
#endif
#include "halvorine/ui/host/host_actions.hpp"

#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

namespace halvorine::ui {

// The window's view of the host controller. It holds the latest snapshot of
// the controller's state, which lives on the engine thread, and shows it as
// properties with one change signal; every operation is handed to the
// engine thread, and the asynchronous ones report completion back on the GUI
// thread. Nothing here blocks on the engine.
//
// Subclasses: the engine bridge (the application) and FakeHostController
// (tests and the gallery), which records calls and holds completions.
class HostController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // Absent is not empty: an empty error text still shows the error rows.
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // [{displayID, name, width, height, primary}] in the order listed.
    Q_PROPERTY(QVariantList displays READ displays NOTIFY stateChanged)
    Q_PROPERTY(uint selectedDisplay READ selectedDisplay WRITE setSelectedDisplay NOTIFY stateChanged)
    Q_PROPERTY(bool screenAllowed READ screenAllowed NOTIFY stateChanged)
    Q_PROPERTY(bool inputAllowed READ inputAllowed NOTIFY stateChanged)
    // The system has a settings page for those permissions to open.
    Q_PROPERTY(bool permissionSettingsPage READ permissionSettingsPage NOTIFY stateChanged)
    // False when the paired devices could not be loaded.
    Q_PROPERTY(bool hasRegistration READ hasRegistration NOTIFY stateChanged)
    // Why the paired devices could not be read; empty while they are read
    // and once they are.
    Q_PROPERTY(QString registrationProblem READ registrationProblem NOTIFY stateChanged)
    // [{id, name, createdAt (Date), isController, connected}] in pairing order.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY stateChanged)
    Q_PROPERTY(QString controllerID READ controllerID NOTIFY stateChanged)
    Q_PROPERTY(bool hasInvite READ hasInvite NOTIFY stateChanged)
    Q_PROPERTY(QString inviteSessionID READ inviteSessionID NOTIFY stateChanged)
    Q_PROPERTY(QDateTime inviteExpiresAt READ inviteExpiresAt NOTIFY stateChanged)
    // The pairing link; empty when no invitation is open or encoding it failed.
    Q_PROPERTY(QString inviteLink READ inviteLink NOTIFY stateChanged)
    Q_PROPERTY(QString pairingMessage READ pairingMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasApproval READ hasApproval NOTIFY stateChanged)
    Q_PROPERTY(QString approvalID READ approvalID NOTIFY stateChanged)
    Q_PROPERTY(QString approvalName READ approvalName NOTIFY stateChanged)
    // Raw texts: "balanced"/"sharp", "off"/"whileConnected"/"whileAvailable".
    Q_PROPERTY(QString videoQuality READ videoQuality NOTIFY stateChanged)
    Q_PROPERTY(bool videoQualityChanging READ videoQualityChanging NOTIFY stateChanged)
    Q_PROPERTY(QString powerPolicy READ powerPolicy NOTIFY stateChanged)
    Q_PROPERTY(bool isPreventingSleep READ isPreventingSleep NOTIFY stateChanged)
    Q_PROPERTY(bool microphoneReady READ microphoneReady NOTIFY stateChanged)
    // Why the last "Install…" came to nothing; empty while nothing failed.
    Q_PROPERTY(QString microphoneInstallIssue READ microphoneInstallIssue NOTIFY stateChanged)
    // The computer's name, read anew on every access.
    Q_PROPERTY(QString name READ name NOTIFY stateChanged)

  public:
    using Completion = std::function<void()>;

    using QObject::QObject;

    const HostState& state() const { return state_; }

    QString status() const;
    bool running() const { return state_.running; }
    bool busy() const { return state_.busy; }
    bool hasError() const { return state_.error.has_value(); }
    QString error() const;
    QVariantList displays() const;
    uint selectedDisplay() const { return state_.selectedDisplay; }
    bool screenAllowed() const { return state_.screenAllowed; }
    bool inputAllowed() const { return state_.inputAllowed; }
    bool permissionSettingsPage() const { return state_.permissionSettingsPage; }
    bool hasRegistration() const { return state_.registration.has_value(); }
    QString registrationProblem() const {
        return QString::fromStdString(state_.registrationProblem.value_or(std::string()));
    }
    QVariantList devices() const;
    QString controllerID() const;
    bool hasInvite() const { return state_.invite.has_value(); }
    QString inviteSessionID() const;
    QDateTime inviteExpiresAt() const;
    QString inviteLink() const;
    QString pairingMessage() const;
    bool hasApproval() const { return state_.registrationApproval.has_value(); }
    QString approvalID() const;
    QString approvalName() const;
    QString videoQuality() const;
    bool videoQualityChanging() const { return state_.videoQualityChanging; }
    QString powerPolicy() const;
    bool isPreventingSleep() const { return state_.isPreventingSleep; }
    bool microphoneReady() const { return state_.microphoneReady; }
    QString microphoneInstallIssue() const;
    virtual QString name() const = 0;

    // The operations, for C++ callers. Completions run on the GUI thread.
    virtual void start(Completion done) = 0;
    virtual void stop(Completion done) = 0;
    virtual void resumeIfEnabled(Completion done) = 0;
    virtual void refreshDisplays(std::function<void(bool)> done) = 0;
    // Synchronous in the controller; the completion tells that the new
    // permissions are in this object's state.
    virtual void refreshPermissions(Completion done) = 0;
    // Ends hosting because the application quits: sessions, pairing and the
    // listener close, the advertisement and the sleep inhibitor go. Unlike
    // stop it leaves the user's choice to host as it was, so the next launch
    // resumes.
    virtual void shutdown(Completion done) = 0;

    // The same for QML: `done` is an optional function (refreshDisplays'
    // receives the Boolean).
    Q_INVOKABLE void start(const QJSValue& done = QJSValue());
    Q_INVOKABLE void stop(const QJSValue& done = QJSValue());
    Q_INVOKABLE void resumeIfEnabled(const QJSValue& done = QJSValue());
    Q_INVOKABLE void refreshDisplays(const QJSValue& done = QJSValue());
    Q_INVOKABLE void refreshPermissions(const QJSValue& done = QJSValue());

    // The pairing and paired-device actions (host_actions.hpp): each makes
    // its action and hands it to act().
    Q_INVOKABLE void openPairing();
    Q_INVOKABLE void closePairing();
    Q_INVOKABLE void resolveRegistrationApproval(const QString& approvalID, bool allow);
    Q_INVOKABLE void designateHost(const QString& deviceID);
    Q_INVOKABLE void rename(const QString& deviceID, const QString& name);
    void revoke(const QString& deviceID, Completion done);
    Q_INVOKABLE void revoke(const QString& deviceID, const QJSValue& done = QJSValue());
    // Where every one of them goes.
    virtual void act(HostAction action) = 0;

    Q_INVOKABLE virtual void requestScreenPermission() = 0;
    Q_INVOKABLE virtual void requestInput() = 0;
    Q_INVOKABLE virtual void openPermissionSettings(bool screen) = 0;
    Q_INVOKABLE virtual void setVideoQuality(const QString& quality) = 0;
    Q_INVOKABLE virtual void setPowerPolicy(const QString& policy) = 0;
    Q_INVOKABLE virtual void installMicrophone() = 0;
    // Ordered writes: applied on the engine thread after everything posted
    // before them, so they never overwrite newer engine state.
    Q_INVOKABLE virtual void clearError() = 0;
    virtual void setSelectedDisplay(uint displayID) = 0;

  Q_SIGNALS:
    void stateChanged();

  protected:
    // Takes a new snapshot (GUI thread) and tells the views when it differs.
    void applyState(HostState state);

  private:
    HostState state_;
};

} // namespace halvorine::ui
