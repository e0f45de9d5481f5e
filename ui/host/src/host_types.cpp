#include "halvorine/ui/host/host_types.hpp"

#include "halvorine/ui/host/host_controller.hpp"
#include "halvorine/ui/host/host_setup_flow.hpp"
#include "halvorine/ui/host/host_setup_progress.hpp"

#include <QtQml>

namespace halvorine::ui {

void registerHostTypes() {
    static const bool once = [] {
        qmlRegisterUncreatableType<HostController>(
            "Halvorine.Host", 1, 0, "HostController",
            QStringLiteral("The application makes the one controller."));
        qmlRegisterType<HostSetupProgress>("Halvorine.Host", 1, 0, "HostSetupProgress");
        qmlRegisterType<HostSetupFlow>("Halvorine.Host", 1, 0, "HostSetupFlow");
        return true;
    }();
    (void)once;
}

} // namespace halvorine::ui
