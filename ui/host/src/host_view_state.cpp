#include "halvorine/ui/host/host_view_state.hpp"

#include "halvorine/ui/host/host_view_rules.hpp"

#include <utility>

namespace halvorine::ui {

void HostViewState::setController(HostController* controller) {
    if (controller == controller_) {
        return;
    }
    if (controller_) {
        disconnect(controller_, nullptr, this, nullptr);
    }
    controller_ = controller;
    if (controller_) {
        connect(controller_, &HostController::stateChanged, this, &HostViewState::controllerStateChanged);
    }
    invitation_ = invitationKey();
    Q_EMIT controllerChanged();
    Q_EMIT changed();
}

// No invitation is a key of its own, so opening, replacing and closing one
// all count as a change.
QString HostViewState::invitationKey() const {
    return controller_ && controller_->hasInvite() ? controller_->inviteSessionID() : QString();
}

void HostViewState::controllerStateChanged() {
    const QString key = invitationKey();
    if (key != invitation_) {
        invitation_ = key;
        copied_ = false;
    }
    // `busy` is in every state.
    Q_EMIT changed();
}

void HostViewState::set(bool& field, bool value) {
    if (field != value) {
        field = value;
        Q_EMIT changed();
    }
}

void HostViewState::setCopied(bool copied) {
    set(copied_, copied);
}

void HostViewState::setDeviceName(const QString& name) {
    if (deviceName_ != name) {
        deviceName_ = name;
        Q_EMIT changed();
    }
}

bool HostViewState::canSaveName() const {
    return renaming() && controller_ && !controller_->busy() && hostview::renameAllowed(deviceName_);
}

bool HostViewState::canUnpair() const {
    return revoking() && controller_ && !controller_->busy();
}

void HostViewState::beginRename(const QString& deviceID, const QString& name) {
    renamingID_ = deviceID;
    deviceName_ = name;
    Q_EMIT changed();
}

void HostViewState::saveName() {
    if (!canSaveName()) {
        return;
    }
    const QString id = std::exchange(renamingID_, QString());
    Q_EMIT changed();
    controller_->rename(id, deviceName_);
}

void HostViewState::endRename() {
    if (renaming()) {
        renamingID_.clear();
        Q_EMIT changed();
    }
}

void HostViewState::beginUnpair(const QString& deviceID) {
    if (revokingID_ != deviceID) {
        revokingID_ = deviceID;
        Q_EMIT changed();
    }
}

void HostViewState::confirmUnpair() {
    if (!canUnpair()) {
        return;
    }
    const QString id = std::exchange(revokingID_, QString());
    Q_EMIT changed();
    // Nothing waits for the removal: the list follows the registry.
    controller_->revoke(id, [] {});
}

void HostViewState::endUnpair() {
    beginUnpair(QString());
}

void HostViewState::requestSetupAfterSettings() {
    set(setupAfterSettings_, true);
}

void HostViewState::settingsClosed() {
    if (setupAfterSettings_) {
        set(setupAfterSettings_, false);
        Q_EMIT setupRequested();
    }
}

} // namespace halvorine::ui
