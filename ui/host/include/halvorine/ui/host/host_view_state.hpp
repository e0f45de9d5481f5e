#pragma once

#include "halvorine/ui/host/host_controller.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

namespace halvorine::ui {

// What the main window holds beside the controller's state: whether the
// pairing link was copied, the phone being renamed with the name typed so
// far, the phone awaiting unpair confirmation, and a setup asked for from
// the settings sheet. The cards write it through the operations below and
// the window's sheets follow it; the rename and unpair operations go to the
// controller from here.
class HostViewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(halvorine::ui::HostController* controller READ controller WRITE setController NOTIFY
                   controllerChanged)
    // The link was copied; cleared whenever the invitation changes (opened,
    // replaced or closed).
    Q_PROPERTY(bool copied READ copied WRITE setCopied NOTIFY changed)
    Q_PROPERTY(bool renaming READ renaming NOTIFY changed)
    Q_PROPERTY(QString renamingID READ renamingID NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY changed)
    // Save needs a name the registry takes and a controller that is not busy,
    // since the controller would drop the name then.
    Q_PROPERTY(bool canSaveName READ canSaveName NOTIFY changed)
    Q_PROPERTY(bool revoking READ revoking NOTIFY changed)
    Q_PROPERTY(QString revokingID READ revokingID NOTIFY changed)
    // The controller would drop a removal while it is busy.
    Q_PROPERTY(bool canUnpair READ canUnpair NOTIFY changed)
    Q_PROPERTY(bool setupAfterSettings READ setupAfterSettings NOTIFY changed)

  public:
    using QObject::QObject;

    HostController* controller() const { return controller_; }
    void setController(HostController* controller);

    bool copied() const { return copied_; }
    void setCopied(bool copied);
    bool renaming() const { return !renamingID_.isEmpty(); }
    const QString& renamingID() const { return renamingID_; }
    const QString& deviceName() const { return deviceName_; }
    void setDeviceName(const QString& name);
    bool canSaveName() const;
    bool revoking() const { return !revokingID_.isEmpty(); }
    const QString& revokingID() const { return revokingID_; }
    bool canUnpair() const;
    bool setupAfterSettings() const { return setupAfterSettings_; }

    // The rename sheet opens on the phone's current name.
    Q_INVOKABLE void beginRename(const QString& deviceID, const QString& name);
    // Hands the name to the controller as typed (the registry trims it) and
    // closes the sheet; does nothing while Save is not allowed.
    Q_INVOKABLE void saveName();
    Q_INVOKABLE void endRename();
    Q_INVOKABLE void beginUnpair(const QString& deviceID);
    // Starts the removal and closes the question; the phone leaves the list
    // when the controller publishes the new registration.
    Q_INVOKABLE void confirmUnpair();
    Q_INVOKABLE void endUnpair();
    // "Show Setup Again": the setup opens once the settings sheet has gone.
    Q_INVOKABLE void requestSetupAfterSettings();
    // The settings sheet went away: emits `setupRequested` when asked for.
    Q_INVOKABLE void settingsClosed();

  Q_SIGNALS:
    void controllerChanged();
    void changed();
    void setupRequested();

  private:
    QString invitationKey() const;
    void controllerStateChanged();
    void set(bool& field, bool value);

    QPointer<HostController> controller_;
    QString invitation_;
    bool copied_ = false;
    QString renamingID_;
    QString deviceName_;
    QString revokingID_;
    bool setupAfterSettings_ = false;
};

} // namespace halvorine::ui
