#include "halvorine/ui/host/host_controller.hpp"

#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/raw_enum.hpp"

#include <QJSEngine>
#include <exception>
#include <utility>
#include <variant>

namespace halvorine::ui {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QDateTime dateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(date::toUnix(date) * 1000.0), Qt::UTC);
}

// A QML completion as a C++ one; called on the GUI thread.
HostController::Completion completion(QJSValue done) {
    return [done]() mutable {
        if (done.isCallable()) {
            done.call();
        }
    };
}

} // namespace

QString HostController::status() const {
    return text(state_.status);
}

QString HostController::error() const {
    return state_.error ? text(*state_.error) : QString();
}

QString HostController::microphoneInstallIssue() const {
    return state_.microphoneInstallIssue ? text(*state_.microphoneInstallIssue) : QString();
}

QVariantList HostController::displays() const {
    QVariantList list;
    for (const DisplayInfo& display : state_.displays) {
        list.append(QVariantMap{
            {QStringLiteral("displayID"), uint(display.id)},
            {QStringLiteral("name"), text(display.name)},
            {QStringLiteral("width"), display.bounds.width},
            {QStringLiteral("height"), display.bounds.height},
            {QStringLiteral("primary"), display.primary},
        });
    }
    return list;
}

QVariantList HostController::devices() const {
    QVariantList list;
    if (!state_.registration) {
        return list;
    }
    const auto& controller = state_.registration->controllerID();
    for (const DeviceCredential& device : state_.registration->devices()) {
        list.append(QVariantMap{
            {QStringLiteral("id"), text(device.id().upperText())},
            {QStringLiteral("name"), text(device.name())},
            {QStringLiteral("createdAt"), dateTime(device.createdAt())},
            {QStringLiteral("isController"), controller.has_value() && *controller == device.id()},
            {QStringLiteral("connected"), state_.connectedDevices.contains(device.id())},
        });
    }
    return list;
}

QString HostController::controllerID() const {
    if (!state_.registration || !state_.registration->controllerID()) {
        return {};
    }
    return text(state_.registration->controllerID()->upperText());
}

QString HostController::inviteSessionID() const {
    return state_.invite ? text(state_.invite->sessionID.upperText()) : QString();
}

QDateTime HostController::inviteExpiresAt() const {
    return state_.invite ? dateTime(state_.invite->expiresAt) : QDateTime();
}

QString HostController::inviteLink() const {
    if (!state_.invite) {
        return {};
    }
    // A link that cannot be encoded counts as no invitation.
    try {
        return text(state_.invite->encoded());
    } catch (const std::exception&) {
        return {};
    }
}

QString HostController::pairingMessage() const {
    return text(state_.pairingMessage);
}

QString HostController::approvalID() const {
    return state_.registrationApproval ? text(state_.registrationApproval->id.upperText()) : QString();
}

QString HostController::approvalName() const {
    return state_.registrationApproval ? text(state_.registrationApproval->name) : QString();
}

QString HostController::videoQuality() const {
    return text(rawValue(state_.videoQuality));
}

QString HostController::powerPolicy() const {
    return text(rawValue(state_.powerPolicy));
}

void HostController::start(const QJSValue& done) {
    start(completion(done));
}

void HostController::stop(const QJSValue& done) {
    stop(completion(done));
}

void HostController::resumeIfEnabled(const QJSValue& done) {
    resumeIfEnabled(completion(done));
}

void HostController::refreshDisplays(const QJSValue& done) {
    refreshDisplays([done](bool listed) mutable {
        if (done.isCallable()) {
            done.call({QJSValue(listed)});
        }
    });
}

void HostController::refreshPermissions(const QJSValue& done) {
    refreshPermissions(completion(done));
}

void HostController::openPairing() {
    act(host_action::OpenPairing{});
}

void HostController::closePairing() {
    act(host_action::ClosePairing{});
}

void HostController::resolveRegistrationApproval(const QString& approvalID, bool allow) {
    act(host_action::ResolveRegistrationApproval{.approvalID = approvalID, .allow = allow});
}

void HostController::designateHost(const QString& deviceID) {
    act(host_action::DesignateHost{.deviceID = deviceID});
}

void HostController::rename(const QString& deviceID, const QString& name) {
    act(host_action::Rename{.deviceID = deviceID, .newName = name});
}

void HostController::revoke(const QString& deviceID, Completion done) {
    act(host_action::Revoke{.deviceID = deviceID, .done = std::move(done)});
}

void HostController::revoke(const QString& deviceID, const QJSValue& done) {
    revoke(deviceID, completion(done));
}

QString describe(const HostAction& action) {
    return std::visit(
        [](const auto& a) {
            QStringList parts = a.arguments();
            parts.prepend(QLatin1String(a.name));
            return parts.join(QLatin1Char(':'));
        },
        action);
}

void HostController::applyState(HostState state) {
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

} // namespace halvorine::ui
