#include "halvorine/ui/host/host_types.hpp"
#include "halvorine/ui/shared/application_style.hpp"
#include "test_look.hpp"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <cmath>

namespace {

// Grabs items in device pixels and reads QR codes back from them with
// zbarimg, a decoder of its own, so a test compares what a phone's camera
// would read with what was meant. TestCase.grabImage crops the device-pixel
// grab by logical coordinates, which at a fractional ratio cuts the wrong
// part; this keeps every grab whole and maps logical points itself.
class Grabs : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The ratio the run asked for (QT_SCALE_FACTOR), to check it took effect.
    Q_INVOKABLE double requestedRatio() const {
        bool ok = false;
        const double ratio = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
        return ok ? ratio : 1.0;
    }

    // Grabs `item` as drawn in its window into the file `name`; its path.
    Q_INVOKABLE QString grab(QQuickItem* item, const QString& name) {
        QQuickWindow* window = item->window();
        QImage whole = window->grabWindow();
        const qreal ratio = window->effectiveDevicePixelRatio();
        const QRectF logical = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRect device = QRectF(logical.topLeft() * ratio, logical.size() * ratio).toAlignedRect();
        QImage image = whole.copy(device);
        image.setDevicePixelRatio(ratio);
        const QString path = folder_.filePath(name);
        image.save(path);
        // Where the item's own origin lies in the grab, in device pixels.
        grabs_.insert(path, {image, logical.topLeft() * ratio - QPointF(device.topLeft())});
        return path;
    }

    Q_INVOKABLE double ratio(const QString& path) const {
        return grabs_.value(path).image.devicePixelRatio();
    }

    // The colour ("#rrggbb") at a point of the grabbed item, in its own
    // logical coordinates.
    Q_INVOKABLE QString pixel(const QString& path, double x, double y) const {
        const Grab& grab = grabs_[path];
        const QPointF device = grab.toDevice(QPointF(x, y));
        return QColor(grab.image.pixel(int(std::floor(device.x())), int(std::floor(device.y())))).name();
    }

    // How many device pixels inside a rectangle of the grabbed item (its
    // own logical coordinates) are neither pure black nor pure white.
    Q_INVOKABLE int greyPixels(const QString& path, const QRectF& rect) const {
        const Grab& grab = grabs_[path];
        const QImage& image = grab.image;
        const QRect device =
            QRectF(grab.toDevice(rect.topLeft()), grab.toDevice(rect.bottomRight())).toAlignedRect() &
            image.rect();
        int grey = 0;
        for (int y = device.top(); y <= device.bottom(); ++y) {
            for (int x = device.left(); x <= device.right(); ++x) {
                const QRgb p = image.pixel(x, y) & 0xffffff;
                grey += p != 0 && p != 0xffffff;
            }
        }
        return grey;
    }

    // The text of the one code in a grab, or "" when none is read.
    Q_INVOKABLE QString decode(const QString& path) const {
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
        if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) {
            return {};
        }
        QByteArray output = zbar.readAllStandardOutput();
        if (output.endsWith('\n')) {
            output.chop(1);
        }
        return QString::fromUtf8(output);
    }

  private:
    QTemporaryDir folder_;
    struct Grab {
        QImage image;
        QPointF origin;
        QPointF toDevice(QPointF logical) const { return origin + logical * image.devicePixelRatio(); }
    };
    QHash<QString, Grab> grabs_;
};

// What the clipboard holds, so a test sees what a copy put there.
class ClipboardProbe : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    Q_INVOKABLE QString text() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void clear() const { QGuiApplication::clipboard()->clear(); }
};

// Every test file gets fresh settings, so no case depends on what another
// stored.
class Setup : public QObject {
    Q_OBJECT
  public Q_SLOTS:
    void applicationAvailable() { halvorine::ui::useApplicationStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        halvorine::ui::installTestLook(*engine);
        halvorine::ui::registerHostTestingTypes();
        engine->rootContext()->setContextProperty(QStringLiteral("grabs"), new Grabs(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("clipboard"), new ClipboardProbe(engine));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui_host, Setup)

#include "quick_main.moc"
