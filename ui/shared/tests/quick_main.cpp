#include "halvorine/ui/shared/shared_look.hpp"
#include "recording_url_opener.hpp"
#include "test_appearance_clock.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// moc cannot read the concepts in this header, and needs nothing from it.
#ifndef Q_MOC_RUN
#include "halvorine/core/base/localization.hpp"
#endif

namespace {

// Every test file gets fresh settings, so no case depends on what another
// stored.
class Setup : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        auto* settings = new halvorine::ui::MemoryUiSettings(engine);
        auto* look = new halvorine::ui::SharedLook(*settings, engine);
        auto* clock = new halvorine::ui::TestAppearanceClock(engine);
        look->appearance().setClock(clock->clock());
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
