#include "host_window_side.hpp"

#include "halvorine/runtime/host_runtime.hpp"
#include "halvorine/ui/host/host_types.hpp"

namespace halvorine::ui {

HostWindowSide::HostWindowSide(HostRuntime& runtime)
    : settings(runtime.settings()), look(settings), controller(runtime.engine()) {
    runtime.create([this](const std::shared_ptr<HostModel>& model) { controller.attach(model); });
    controller.pull();
    look.install(engine);
    registerHostTypes();
}

} // namespace halvorine::ui
