#include "fake_host_controller.hpp"
#include "halvorine/ui/host/host_types.hpp"
#include "host_menu_preview.hpp"

#include <QtQml>

namespace halvorine::ui {

void registerHostTestingTypes() {
    static const bool once = [] {
        registerHostTypes();
        qmlRegisterType<FakeHostController>("Halvorine.Host.Testing", 1, 0, "FakeHostController");
        qmlRegisterType<HostMenuPreview>("Halvorine.Host.Testing", 1, 0, "HostMenuPreview");
        return true;
    }();
    (void)once;
}

} // namespace halvorine::ui
