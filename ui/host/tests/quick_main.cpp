#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/shared/shared_look.hpp"
#include "test_appearance_clock.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

namespace {

// Every test file gets fresh settings, so no case depends on what another
// stored.
class Setup : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        auto* settings = new halvorine::ui::MemoryUiSettings(engine);
        auto* look = new halvorine::ui::SharedLook(*settings, engine);
        // "automatic" is light at any hour of the run unless a test moves
        // the clock.
        auto* clock = new halvorine::ui::TestAppearanceClock(engine);
        look->appearance().setClock(clock->clock());
        look->install(*engine);
        halvorine::ui::registerHostTestingTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("testSettings"), settings);
        engine->rootContext()->setContextProperty(QStringLiteral("testClock"), clock);
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_host, Setup)

#include "quick_main.moc"
