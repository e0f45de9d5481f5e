#include "halvorine/ui/shared/appearance_controller.hpp"

#include "halvorine/ui/shared/appearance_schedule.hpp"

#include <QGuiApplication>
#include <utility>

namespace halvorine::ui {

AppearanceController::Clock AppearanceController::systemClock() {
    return {[] { return QDateTime::currentDateTimeUtc(); }, [] { return QTimeZone::systemTimeZone(); }};
}

AppearanceController::AppearanceController(UiSettings& settings, VemoTheme& theme, QObject* parent)
    : QObject(parent), settings_(settings), theme_(theme), tick_(this) {
    graphiteNow_ = AppearanceSchedule::isGraphite(clock_.now(), clock_.zone());
    theme_.setDark(isDark(settings_.value(QString::fromLatin1(settingKey)), graphiteNow_));

    connect(&theme_, &VemoTheme::changed, this, &AppearanceController::darkChanged);
    connect(&settings_, &UiSettings::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(settingKey)) {
            refresh();
        }
    });
    // Without a GUI application (unit tests of the rule) there is no
    // activation to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                refresh();
            }
        });
    }
    tick_.setTimerType(Qt::CoarseTimer);
    connect(&tick_, &QTimer::timeout, this, &AppearanceController::refresh);
    tick_.start(tickInterval);
}

bool AppearanceController::isDark(const QVariant& stored, bool graphiteNow) {
    const QString choice =
        stored.typeId() == QMetaType::QString ? stored.toString() : QStringLiteral("automatic");
    if (choice == QLatin1String("dark")) {
        return true;
    }
    if (choice == QLatin1String("automatic")) {
        return graphiteNow;
    }
    return false;
}

void AppearanceController::setClock(Clock clock) {
    clock_ = std::move(clock);
    refresh();
}

void AppearanceController::setTickInterval(std::chrono::milliseconds interval) {
    tick_.start(interval);
}

void AppearanceController::refresh() {
    // The hour is kept current under every choice, so that switching back to
    // "automatic" shows the right scheme at once.
    const bool graphite = AppearanceSchedule::isGraphite(clock_.now(), clock_.zone());
    if (graphite != graphiteNow_) {
        graphiteNow_ = graphite;
        Q_EMIT graphiteNowChanged();
    }
    // The palette compares before it writes, so an unchanged scheme redraws
    // nothing.
    theme_.setDark(isDark(settings_.value(QString::fromLatin1(settingKey)), graphiteNow_));
}

} // namespace halvorine::ui
