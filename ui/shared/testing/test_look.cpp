#include "test_look.hpp"

#include "contrast_ratio.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/shared/shared_look.hpp"
#include "recording_url_opener.hpp"
#include "test_appearance_clock.hpp"

#include <QQmlContext>
#include <QQmlEngine>

namespace halvorine::ui {

void installTestLook(QQmlEngine& engine) {
    auto* settings = new MemoryUiSettings(&engine);
    auto* look = new SharedLook(*settings, &engine);
    auto* clock = new TestAppearanceClock(&engine);
    look->appearance().setClock(clock->clock());
    auto* urls = new RecordingUrlOpener(&engine);
    look->setUrlOpener(*urls);
    look->install(engine);
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("testSettings"), settings);
    context->setContextProperty(QStringLiteral("testClock"), clock);
    context->setContextProperty(QStringLiteral("testUrls"), urls);
    context->setContextProperty(QStringLiteral("testContrast"), new ContrastRatio(&engine));
    context->setContextProperty(
        QStringLiteral("testLanguage"),
        QString::fromStdString(VemoLocalization::language(VemoLocalization::preferredLanguages())));
}

} // namespace halvorine::ui
