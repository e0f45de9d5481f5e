#pragma once

#include "halvorine/ui/shared/application_style.hpp"

#include <QApplication>
#include <QString>
#include <ostream>

// Windows, fonts and the tray's menu need an application object; one per
// test process, drawn offscreen.
inline QApplication& uiApplication() {
    static int argc = 1;
    static char name[] = "halvorine-ui-host-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        auto* made = new QApplication(argc, argv);
        halvorine::ui::useApplicationStyle();
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *app;
}

// Readable QStrings in GoogleTest's messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
