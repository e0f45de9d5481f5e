// Renders each scene of qrc:/gallery/ in both schemes into
// <out>/<scene>[-<variant>]-<light|dark>-<language>.png. The language is the
// process's own (run it again with LANGUAGE=ko for Korean).
#include "fake_host_controller.hpp"
#include "halvorine/core/base/localization.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/host/host_shell.hpp"
#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/shared/application_style.hpp"
#include "halvorine/ui/shared/shared_look.hpp"
#include "recording_url_opener.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace halvorine;
using namespace halvorine::ui;

namespace {

// Waits `ms` with the event loop running, so animations and the render
// loop move on.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the scene until its size holds still, the window following it: a
// scene sized by its content (wrapped text, lists) knows its height only once
// it has been laid out at its width, and help topics open with an animation.
void settle(QQuickWindow& window, const QQuickItem& item) {
    QSize last;
    for (int round = 0, still = 0; round < 200 && still < 6; ++round) {
        const QSize size(int(std::ceil(item.width())), int(std::ceil(item.height())));
        if (window.size() != size) {
            window.resize(size);
        }
        pause(25);
        still = size == last ? still + 1 : 0;
        last = size;
    }
}

bool save(const QImage& image, const QString& path) {
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Draws one scene variant in one scheme; false when the scene did not load.
// The scene stands in a VemoWindow, as every window of the application does,
// so stock controls take the theme's palette. A scene whose picture is a
// window of its own (the approval alert, which its presenter makes) names it
// in a "grabWindow" property.
bool render(QQmlEngine& engine, SharedLook& look, const QString& scene, const QString& variant, bool dark,
            const QString& path) {
    look.settings().setValue(QStringLiteral("vemoAppearance"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
    look.theme().setDark(dark);
    QQmlComponent frame(&engine);
    frame.setData("import Halvorine.Shared\nVemoWindow {}\n", QUrl(QStringLiteral("qrc:/gallery/frame.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(frame.create(engine.rootContext())));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/gallery/") + scene + QStringLiteral(".qml")));
    std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (window == nullptr || item == nullptr) {
        std::fprintf(stderr, "gallery: %s: %s%s\n", qPrintable(scene), qPrintable(frame.errorString()),
                     qPrintable(component.errorString()));
        return false;
    }
    item->setProperty("variant", variant);
    item->setParentItem(window->contentItem());
    component.completeCreate();
    window->resize(int(std::ceil(item->width())), int(std::ceil(item->height())));
    window->show();
    settle(*window, *item);
    // Grown while on screen, the picture may lag behind the window: shown
    // again at its final size.
    window->hide();
    window->show();
    pause(100);
    if (auto* own = qvariant_cast<QQuickWindow*>(item->property("grabWindow"))) {
        pause(200);
        return save(own->grabWindow(), path);
    }
    return save(window->grabWindow(), path);
}

// The application's main window as the shell opens it, in one scheme, over
// a controller that has paired phones.
bool renderMainWindow(QQmlEngine& engine, SharedLook& look, bool dark, const QString& path) {
    look.settings().setValue(QStringLiteral("vemoAppearance"),
                             dark ? QStringLiteral("dark") : QStringLiteral("light"));
    look.theme().setDark(dark);
    FakeHostController host;
    host.apply({{QStringLiteral("status"), QString::fromStdString(L("Ready to Connect"))},
                {QStringLiteral("running"), true},
                {QStringLiteral("screenAllowed"), true},
                {QStringLiteral("inputAllowed"), true},
                {QStringLiteral("devices"),
                 QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Jisoo's iPhone")}}}}});
    HostPresentation presentation;
    HostShell shell(host, presentation, look.settings(), engine, {.trayAvailable = [] { return false; }});
    shell.openMainWindow();
    QQuickWindow* window = shell.mainWindow();
    if (window == nullptr) {
        return false;
    }
    pause(400);
    return save(window->grabWindow(), path);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    useApplicationStyle();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."),
                      QStringLiteral("folder"), QStringLiteral("gallery")});
    parser.addOption({QStringLiteral("only"), QStringLiteral("Render only scenes whose name contains this."),
                      QStringLiteral("text")});
    parser.process(app);

    const QString out = parser.value(QStringLiteral("out"));
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "gallery: could not create %s\n", qPrintable(out));
        return 1;
    }
    const QString language =
        QString::fromStdString(VemoLocalization::language(VemoLocalization::preferredLanguages()));

    MemoryUiSettings settings;
    SharedLook look(settings);
    // Nothing in the gallery may start a browser.
    RecordingUrlOpener links;
    look.setUrlOpener(links);
    QQmlEngine engine;
    look.install(engine);
    registerHostTestingTypes();
    // Scenes that stand in for a caller's own texts pick them by language.
    engine.rootContext()->setContextProperty(QStringLiteral("galleryLanguage"), language);

    bool ok = true;
    const QStringList scenes =
        QDir(QStringLiteral(":/gallery")).entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name);
    for (const QString& file : scenes) {
        const QString scene = file.chopped(4);
        if (parser.isSet(QStringLiteral("only")) && !scene.contains(parser.value(QStringLiteral("only")))) {
            continue;
        }
        // A scene lists its variants in a "variants" property; read it from a
        // first instance.
        QStringList variants{QString()};
        {
            QQmlComponent probe(&engine, QUrl(QStringLiteral("qrc:/gallery/") + file));
            std::unique_ptr<QObject> object(probe.create());
            if (object && object->property("variants").isValid()) {
                variants = object->property("variants").toStringList();
            }
        }
        for (const QString& variant : variants) {
            for (bool dark : {false, true}) {
                const QString name = scene + (variant.isEmpty() ? QString() : QLatin1Char('-') + variant) +
                                     (dark ? QStringLiteral("-dark-") : QStringLiteral("-light-")) +
                                     language + QStringLiteral(".png");
                ok = render(engine, look, scene, variant, dark, QDir(out).filePath(name)) && ok;
            }
        }
    }
    const QString mainWindow = QStringLiteral("host-main-window");
    if (!parser.isSet(QStringLiteral("only")) || mainWindow.contains(parser.value(QStringLiteral("only")))) {
        for (bool dark : {false, true}) {
            const QString name = mainWindow + (dark ? QStringLiteral("-dark-") : QStringLiteral("-light-")) +
                                 language + QStringLiteral(".png");
            ok = renderMainWindow(engine, look, dark, QDir(out).filePath(name)) && ok;
        }
    }
    return ok ? 0 : 1;
}
