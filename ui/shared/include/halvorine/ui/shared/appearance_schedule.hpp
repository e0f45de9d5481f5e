#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace halvorine::ui::AppearanceSchedule {

// Whether `time` falls in the dark half of the day ("graphite") in `zone`:
// from 19:00 to 06:59 there, light from 07:00 to 18:59. The zone is asked
// for on every call, so a change of the system's zone counts at once.
bool isGraphite(const QDateTime& time = QDateTime::currentDateTimeUtc(),
                const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace halvorine::ui::AppearanceSchedule
