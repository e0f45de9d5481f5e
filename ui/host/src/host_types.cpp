#include "halvorine/ui/host/host_types.hpp"

#include "halvorine/ui/host/host_controller.hpp"

#include <QtQml>

namespace halvorine::ui {

void registerHostTypes() {
    static const bool once = [] {
        qmlRegisterUncreatableType<HostController>(
            "Halvorine.Host", 1, 0, "HostController",
            QStringLiteral("The application makes the one controller."));
        return true;
    }();
    (void)once;
}

} // namespace halvorine::ui
