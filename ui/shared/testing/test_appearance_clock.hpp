#pragma once

#include "halvorine/ui/shared/appearance_controller.hpp"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace halvorine::ui {

// A time of day that tests set, for the appearance controller: noon in UTC
// until a test says otherwise, so that "automatic" is light whatever the
// hour of the run. QML tests set `time` (a Date) and `zone` (an IANA name).
class TestAppearanceClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime time MEMBER time)
    Q_PROPERTY(QString zone MEMBER zone)

  public:
    using QObject::QObject;

    // Reads this object at every refresh; it must outlive the controller's
    // use of it.
    AppearanceController::Clock clock();

    QDateTime time = QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
    QString zone = QStringLiteral("UTC");
};

} // namespace halvorine::ui
