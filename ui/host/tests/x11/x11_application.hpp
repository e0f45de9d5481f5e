#pragma once

#include <QApplication>
#include <cstdlib>

namespace halvorine::ui {

// The one application object of the X11 tests, on the test services'
// display; none without a display.
inline QApplication* x11Application() {
    static QApplication* app = []() -> QApplication* {
        if (std::getenv("DISPLAY") == nullptr) {
            return nullptr;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "halvorine-x11-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

} // namespace halvorine::ui
