#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/shared/shared_look.hpp"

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
        look->install(*engine);
        halvorine::ui::registerHostTestingTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("testSettings"), settings);
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_host, Setup)

#include "quick_main.moc"
