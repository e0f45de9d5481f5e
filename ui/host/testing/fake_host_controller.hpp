#pragma once

#include "halvorine/ui/host/host_controller.hpp"

#include <QStringList>
#include <functional>
#include <vector>

namespace halvorine::ui {

// A controller for tests and the gallery: its state is whatever the test
// sets, every call is recorded by name ("start", "rename:<id>:<name>", ...),
// and the asynchronous operations wait until the test completes them.
class FakeHostController : public HostController {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

  public:
    using HostController::HostController;

    void setState(HostState state) { applyState(std::move(state)); }
    // Edits a copy of the current state and applies it.
    void update(const std::function<void(HostState&)>& change);
    void setName(QString name);
    // The state from QML, key by key; keys left out keep their value.
    //   status, pairingMessage, videoQuality, powerPolicy: texts
    //   running, busy, screenAllowed, inputAllowed, videoQualityChanging,
    //   isPreventingSleep, microphoneReady: Booleans
    //   error, registrationProblem, microphoneInstallIssue: a text, or null
    //     for none
    //   displays: [{displayID, name, width, height, primary}]
    //   selectedDisplay: number
    //   devices: null (not loaded) or [{id?, name, createdAt? (Date)}]; an
    //     id left out is 00000000-0000-0000-0000-00000000000<n> (n from 1)
    //   controllerID: a device id (the first device when left out)
    //   connected: [device ids]
    //   invite: null or {sessionID?, expiresIn (seconds from now), unencodable?}
    //   approval: null or {id?, name}
    //   name: the computer's name
    Q_INVOKABLE void apply(const QVariantMap& changes);
    // The id a device made by `apply` without one gets: n counts from 1.
    Q_INVOKABLE static QString deviceID(int n);

    QStringList calls() const { return calls_; }
    Q_INVOKABLE void clearCalls();
    Q_INVOKABLE int count(const QString& call) const { return int(calls_.count(call)); }

    // Pending completions, oldest first; each runs once.
    Q_INVOKABLE int pendingStarts() const { return int(starts_.size()); }
    Q_INVOKABLE void completeStart();
    Q_INVOKABLE void completeStop();
    Q_INVOKABLE void completeResume();
    Q_INVOKABLE void completeRefreshDisplays(bool listed);
    Q_INVOKABLE void completeRevoke();
    Q_INVOKABLE void completeShutdown();
    // When true (the default) refreshPermissions completes at once, as the
    // controller's synchronous read does.
    bool permissionsCompleteAtOnce = true;
    Q_INVOKABLE void completeRefreshPermissions();

    QString name() const override { return name_; }
    using HostController::refreshDisplays;
    using HostController::refreshPermissions;
    using HostController::resumeIfEnabled;
    using HostController::start;
    using HostController::stop;
    void start(Completion done) override;
    void stop(Completion done) override;
    void resumeIfEnabled(Completion done) override;
    void refreshDisplays(std::function<void(bool)> done) override;
    void refreshPermissions(Completion done) override;
    void shutdown(Completion done) override;
    // Recorded as describe() reads it; a revoke waits for completeRevoke.
    void act(HostAction action) override;
    void requestScreenPermission() override { record(QStringLiteral("requestScreenPermission")); }
    void requestInput() override { record(QStringLiteral("requestInput")); }
    void openPermissionSettings(bool screen) override;
    void setVideoQuality(const QString& quality) override;
    void setPowerPolicy(const QString& policy) override;
    void installMicrophone() override { record(QStringLiteral("installMicrophone")); }
    void clearError() override;
    void setSelectedDisplay(uint displayID) override;

  Q_SIGNALS:
    void callsChanged();

  private:
    void record(const QString& call);
    template <class C> static void runFirst(std::vector<C>& pending);

    QString name_ = QStringLiteral("Studio Computer");
    QStringList calls_;
    std::vector<Completion> starts_, stops_, resumes_, revokes_, permissions_, shutdowns_;
    std::vector<std::function<void(bool)>> refreshes_;
};

} // namespace halvorine::ui
