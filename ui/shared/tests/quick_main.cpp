#include "halvorine/ui/shared/application_style.hpp"
#include "test_look.hpp"

#include <QtQuickTest>

namespace {

// Every test file gets a fresh look and fresh settings, so no case depends on
// what another stored.
class Setup : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    void applicationAvailable() { halvorine::ui::useApplicationStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) { halvorine::ui::installTestLook(*engine); }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_shared, Setup)

#include "quick_main.moc"
