#pragma once

#include "halvorine/ui/host/host_controller_engine.hpp"
#include "halvorine/ui/host/host_controller_settings.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/shared/shared_look.hpp"

#include <QQmlEngine>

namespace halvorine {
class HostRuntime;
}

namespace halvorine::ui {

// What the windows stand on over a running engine, made in the order each
// needs the one before: the settings over the engine's store, the shared
// look, the controller attached to the model with its first state already
// taken (the first window decides from it which face to show), the
// presentation flags, and a QML engine with the look and the host's types
// installed.
struct HostWindowSide {
    explicit HostWindowSide(HostRuntime& runtime);

    StoreUiSettings settings;
    SharedLook look;
    EngineHostController controller;
    HostPresentation presentation;
    QQmlEngine engine;
};

} // namespace halvorine::ui
