#include "halvorine/ui/shared/shared_look.hpp"

#include <QDateTime>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimeZone>
#include <QtQuickTest>

namespace {

// The time of day that the appearance controller sees, set by the tests:
// noon in UTC until a test says otherwise, so that "automatic" is light
// whatever the hour of the run.
class TestClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime time MEMBER time)
    Q_PROPERTY(QString zone MEMBER zone)
  public:
    using QObject::QObject;
    QDateTime time = QDateTime(QDate(2026, 6, 1), QTime(12, 0), QTimeZone::utc());
    QString zone = QStringLiteral("UTC");
};

// Every test file gets fresh settings, so no case depends on what another
// stored.
class Setup : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        auto* settings = new halvorine::ui::MemoryUiSettings(engine);
        auto* look = new halvorine::ui::SharedLook(*settings, engine);
        auto* clock = new TestClock(engine);
        look->appearance().setClock(
            {[clock] { return clock->time; }, [clock] { return QTimeZone(clock->zone.toUtf8()); }});
        look->install(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("testSettings"), settings);
        engine->rootContext()->setContextProperty(QStringLiteral("testClock"), clock);
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_shared, Setup)

#include "quick_main.moc"
