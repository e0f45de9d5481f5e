#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <variant>

namespace halvorine::ui {

// The window's pairing and paired-device actions, each declared here once:
// its name, what it carries and how it reads in a record. HostController's
// entry points (the ones QML and the presenters call) each make one and hand
// it to HostController::act; the engine bridge turns each into the model's
// call in one dispatch, and the fake records it by describe().
namespace host_action {

struct OpenPairing {
    static constexpr const char* name = "openPairing";
    QStringList arguments() const { return {}; }
};

struct ClosePairing {
    static constexpr const char* name = "closePairing";
    QStringList arguments() const { return {}; }
};

struct ResolveRegistrationApproval {
    static constexpr const char* name = "resolveRegistrationApproval";
    QString approvalID;
    bool allow = false;
    QStringList arguments() const {
        return {approvalID, allow ? QStringLiteral("allow") : QStringLiteral("deny")};
    }
};

struct DesignateHost {
    static constexpr const char* name = "designateHost";
    QString deviceID;
    QStringList arguments() const { return {deviceID}; }
};

struct Rename {
    static constexpr const char* name = "rename";
    QString deviceID;
    // As the user typed it: trimming and the length rule are the registry's.
    QString newName;
    QStringList arguments() const { return {deviceID, newName}; }
};

// Asynchronous: `done` runs on the GUI thread once the engine is through.
struct Revoke {
    static constexpr const char* name = "revoke";
    QString deviceID;
    std::function<void()> done;
    QStringList arguments() const { return {deviceID}; }
};

} // namespace host_action

using HostAction = std::variant<host_action::OpenPairing, host_action::ClosePairing,
                                host_action::ResolveRegistrationApproval, host_action::DesignateHost,
                                host_action::Rename, host_action::Revoke>;

// "name" or "name:argument:argument…", e.g. "rename:<id>:<name>".
QString describe(const HostAction& action);

} // namespace halvorine::ui
