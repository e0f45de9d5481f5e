#pragma once

#include "halvorine/ui/shared/application_style.hpp"

#include <QGuiApplication>

// Fonts, pixmaps and the clipboard need an application object; one per test
// process, drawn offscreen.
inline QGuiApplication& guiApplication() {
    static int argc = 1;
    static char name[] = "halvorine-ui-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QGuiApplication(argc, argv);
        halvorine::ui::useApplicationStyle();
        return made;
    }();
    return *app;
}
