#include "test_appearance_clock.hpp"

#include <QTimeZone>

namespace halvorine::ui {

AppearanceController::Clock TestAppearanceClock::clock() {
    return {[this] { return time; }, [this] { return QTimeZone(zone.toUtf8()); }};
}

} // namespace halvorine::ui
