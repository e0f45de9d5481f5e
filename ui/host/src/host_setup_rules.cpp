#include "halvorine/ui/host/host_setup_rules.hpp"

namespace halvorine::ui {

QString actionTitle(const HostSetupFacts& f) {
    if (f.checking || f.busy) {
        return QStringLiteral("Checking…");
    }
    // A permission asked for once is not asked again: the system shows its
    // prompt only the first time, so the second press goes to the settings,
    // or, where there are none, checks again.
    const QString again =
        f.permissionSettingsPage ? QStringLiteral("Open System Settings") : QStringLiteral("Try Again");
    switch (f.step) {
    case HostSetupStep::screen:
        return f.screenAllowed     ? QStringLiteral("Continue")
               : f.screenRequested ? again
                                   : QStringLiteral("Set Up Permissions");
    case HostSetupStep::input:
        return f.inputAllowed     ? QStringLiteral("Continue")
               : f.inputRequested ? again
                                  : QStringLiteral("Set Up Permissions");
    case HostSetupStep::preferences:
        return QStringLiteral("Continue");
    case HostSetupStep::connection:
        return !f.running          ? QStringLiteral("Try Again")
               : f.hasPairedDevice ? QStringLiteral("Get Started")
                                   : QStringLiteral("Connect Later");
    }
    return {};
}

HostSetupConnectionSection connectionSection(const HostSetupFacts& f) {
    if (f.busy || f.checking) {
        return HostSetupConnectionSection::loading;
    }
    if (f.inviteEncodable) {
        return HostSetupConnectionSection::qrCode;
    }
    if (f.hasPairedDevice && f.running) {
        return HostSetupConnectionSection::paired;
    }
    if (f.running) {
        return HostSetupConnectionSection::newCode;
    }
    return HostSetupConnectionSection::nothing;
}

} // namespace halvorine::ui
