#include "halvorine/ui/host/host_types.hpp"

#include "halvorine/ui/host/device_list_model.hpp"
#include "halvorine/ui/host/host_controller.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/host/host_setup_flow.hpp"
#include "halvorine/ui/host/host_setup_progress.hpp"
#include "halvorine/ui/host/host_shell.hpp"
#include "halvorine/ui/host/host_view_rules.hpp"
#include "halvorine/ui/host/host_view_state.hpp"
#include "halvorine/ui/host/qr_code.hpp"
#include "halvorine/ui/host/registration_approval_alert.hpp"

#include <QtQml>

namespace halvorine::ui {

void registerHostTypes() {
    static const bool once = [] {
        qmlRegisterUncreatableType<HostController>(
            "Halvorine.Host", 1, 0, "HostController",
            QStringLiteral("The application makes the one controller."));
        qmlRegisterType<HostPresentation>("Halvorine.Host", 1, 0, "HostPresentation");
        qmlRegisterType<RegistrationApprovalAlert>("Halvorine.Host", 1, 0, "RegistrationApprovalAlert");
        qmlRegisterUncreatableType<HostShell>("Halvorine.Host", 1, 0, "HostShell",
                                              QStringLiteral("The application makes the one shell."));
        qmlRegisterType<QrCodeItem>("Halvorine.Host", 1, 0, "QRCodeImage");
        qmlRegisterType<DeviceListModel>("Halvorine.Host", 1, 0, "DeviceListModel");
        qmlRegisterSingletonType<HostRules>(
            "Halvorine.Host", 1, 0, "HostRules",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new HostRules; });
        qmlRegisterType<HostSetupProgress>("Halvorine.Host", 1, 0, "HostSetupProgress");
        qmlRegisterType<HostSetupFlow>("Halvorine.Host", 1, 0, "HostSetupFlow");
        qmlRegisterType<HostViewState>("Halvorine.Host", 1, 0, "HostViewState");
        return true;
    }();
    (void)once;
}

} // namespace halvorine::ui
