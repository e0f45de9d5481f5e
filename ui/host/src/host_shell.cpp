#include "halvorine/ui/host/host_shell.hpp"

#include "halvorine/ui/host/host_controller.hpp"
#include "halvorine/ui/host/host_menu.hpp"
#include "halvorine/ui/host/host_presentation.hpp"
#include "halvorine/ui/shared/brand_icons.hpp"
#include "halvorine/ui/shared/ui_settings.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

namespace halvorine::ui {

namespace {

const QString showMenuBarExtra = QStringLiteral("showMenuBarExtra");

// The brand mark in the desktop's text colour, which its panels are drawn
// to carry.
QIcon trayIcon() {
    const qreal ratio =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    QIcon icon(trayIconPixmap(ratio, QGuiApplication::palette().color(QPalette::WindowText)));
    icon.setIsMask(true);
    return icon;
}

} // namespace

HostShell::HostShell(HostController& host, HostPresentation& presentation, UiSettings& settings,
                     QQmlEngine& engine, Options options, QObject* parent)
    : QObject(parent), host_(host), presentation_(presentation), settings_(settings), engine_(engine),
      options_(std::move(options)), menu_(std::make_unique<HostMenu>(host)) {
    if (!options_.trayAvailable) {
        options_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }
    connect(menu_.get(), &HostMenu::triggered, this, &HostShell::command);
    connect(&settings_, &UiSettings::valueChanged, this, [this](const QString& key) {
        if (key == showMenuBarExtra) {
            updateTray();
        }
    });
    connect(&host_, &HostController::stateChanged, this, [this] {
        if (tray_) {
            tray_->setToolTip(hostMenuToolTip(host_));
        }
    });
    updateTray();
}

HostShell::~HostShell() {
    // The filter goes first: a window being destroyed is no QQuickWindow any
    // more, and the filter must not look at it.
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
    delete tray_.data();
}

bool HostShell::trayVisible() const {
    return tray_ && tray_->isVisible();
}

void HostShell::updateTray() {
    const bool available = options_.trayAvailable();
    presentation_.setTrayAvailable(available);
    const bool wanted = !quitting_ && settings_.boolValue(showMenuBarExtra, true) && available;
    const bool was = trayVisible();
    if (wanted && !tray_) {
        tray_ = new QSystemTrayIcon(trayIcon(), this);
        tray_->setContextMenu(&menu_->menu());
        tray_->setToolTip(hostMenuToolTip(host_));
        // A click opens the same menu: the icon stands for a menu, not for
        // the window.
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                menu_->menu().popup(QCursor::pos());
            }
        });
    }
    if (tray_) {
        tray_->setVisible(wanted);
    }
    if (was != trayVisible()) {
        Q_EMIT trayVisibleChanged();
    }
}

void HostShell::openMainWindow() {
    if (quitting_) {
        return;
    }
    if (!window_) {
        QQmlComponent component(&engine_, options_.window);
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("host"), QVariant::fromValue(&host_)},
             {QStringLiteral("presentation"), QVariant::fromValue(&presentation_)},
             {QStringLiteral("shell"), QVariant::fromValue(this)}});
        auto* window = qobject_cast<QQuickWindow*>(made);
        if (window == nullptr) {
            std::fprintf(stderr, "halvorine: the main window did not load: %s\n",
                         qPrintable(component.errorString()));
            delete made;
            return;
        }
        window->installEventFilter(this);
        window_ = window;
        Q_EMIT mainWindowChanged();
    }
    if (window_->windowState() & Qt::WindowMinimized) {
        window_->showNormal();
    } else {
        window_->show();
    }
    window_->raise();
    window_->requestActivate();
}

void HostShell::showSettings() {
    presentation_.requestSettings();
    openMainWindow();
}

void HostShell::showGuide() {
    presentation_.requestGuide();
    openMainWindow();
}

void HostShell::pairPhone() {
    presentation_.dismissSheets();
    openMainWindow();
    if (!host_.hasInvite()) {
        host_.openPairing();
    }
}

void HostShell::toggleHosting() {
    // The state is read when the call is made; the engine re-checks it, and
    // ignores the call while busy.
    if (host_.running()) {
        host_.stop(HostController::Completion());
    } else {
        host_.start(HostController::Completion());
    }
}

void HostShell::quit() {
    if (quitting_) {
        return;
    }
    quitting_ = true;
    updateTray();
    if (window_) {
        window_->removeEventFilter(this);
        window_->close();
        window_->deleteLater();
        window_ = nullptr;
        Q_EMIT mainWindowChanged();
    }
    menu_->menu().close();
    host_.shutdown([this] { Q_EMIT finished(); });
}

void HostShell::command(const QString& name) {
    if (name == QLatin1String("review") || name == QLatin1String("settings")) {
        showSettings();
    } else if (name == QLatin1String("startPause")) {
        toggleHosting();
    } else if (name == QLatin1String("pair")) {
        pairPhone();
    } else if (name == QLatin1String("open")) {
        openMainWindow();
    } else if (name == QLatin1String("guide")) {
        showGuide();
    } else if (name == QLatin1String("quit")) {
        quit();
    }
}

bool HostShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close) {
        // After the window has handled it: QML may still refuse the close.
        QTimer::singleShot(0, this, [this, window = QPointer<QQuickWindow>(window_)] {
            if (window && !window->isVisible()) {
                mainWindowClosed();
            }
        });
    }
    return false;
}

void HostShell::mainWindowClosed() {
    // The next open makes a fresh window with fresh view state.
    window_->removeEventFilter(this);
    window_->deleteLater();
    window_ = nullptr;
    Q_EMIT mainWindowChanged();
    if (!trayVisible()) {
        quit();
    }
}

} // namespace halvorine::ui
