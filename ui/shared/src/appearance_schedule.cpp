#include "halvorine/ui/shared/appearance_schedule.hpp"

namespace halvorine::ui::AppearanceSchedule {

bool isGraphite(const QDateTime& time, const QTimeZone& zone) {
    const int hour = time.toTimeZone(zone).time().hour();
    return hour < 7 || hour > 18;
}

} // namespace halvorine::ui::AppearanceSchedule
