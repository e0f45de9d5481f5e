#include "halvorine/ui/shared/shared_look.hpp"
#include "recording_url_opener.hpp"

#include <QDateTime>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimeZone>
#include <QtQuickTest>

// moc cannot read the concepts in this header, and needs nothing from it.
#ifndef Q_MOC_RUN
#include "halvorine/core/base/localization.hpp"
#endif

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
        auto* urls = new halvorine::ui::RecordingUrlOpener(engine);
        look->setUrlOpener(*urls);
        look->install(*engine);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("testSettings"), settings);
        context->setContextProperty(QStringLiteral("testClock"), clock);
        context->setContextProperty(QStringLiteral("testUrls"), urls);
        // "en" or "ko", as the run's environment chooses.
        context->setContextProperty(QStringLiteral("testLanguage"),
                                    QString::fromStdString(halvorine::VemoLocalization::language(
                                        halvorine::VemoLocalization::preferredLanguages())));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_shared, Setup)

#include "quick_main.moc"
