#include "fake_host_controller.hpp"
#include "halvorine/ui/host/host_types.hpp"

#include <QtQml>

namespace halvorine::ui {

void registerHostTestingTypes() {
    static const bool once = [] {
        registerHostTypes();
        qmlRegisterType<FakeHostController>("Halvorine.Host.Testing", 1, 0, "FakeHostController");
        return true;
    }();
    (void)once;
}

} // namespace halvorine::ui
