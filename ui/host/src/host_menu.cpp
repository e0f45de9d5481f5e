#include "halvorine/ui/host/host_menu.hpp"

#include "halvorine/ui/host/host_controller.hpp"
#include "halvorine/ui/shared/symbols.hpp"

#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace halvorine::ui {

namespace {

constexpr int symbolSize = 16;

QIcon symbolIcon(const QString& name, const QMenu& menu) {
    if (name.isEmpty()) {
        return {};
    }
    const qreal ratio =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    return QIcon(Symbols::pixmap(name, menu.palette().color(QPalette::Active, QPalette::WindowText),
                                 symbolSize, ratio));
}

} // namespace

HostMenu::HostMenu(HostController& host, QObject* parent)
    : QObject(parent), host_(host), menu_(std::make_unique<QMenu>()) {
    connect(&host_, &HostController::stateChanged, this, &HostMenu::rebuild);
    rebuild();
}

HostMenu::~HostMenu() = default;

QString HostMenu::actionText(const QString& text) {
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void HostMenu::rebuild() {
    // clear() deletes the actions but leaves the submenus' widgets.
    for (QMenu* submenu : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        submenu->deleteLater();
    }
    menu_->clear();
    for (const HostMenuEntry& entry : hostMenuEntries(host_)) {
        switch (entry.kind) {
        case HostMenuEntry::Kind::separator:
            menu_->addSeparator();
            break;
        case HostMenuEntry::Kind::line:
        case HostMenuEntry::Kind::heading: {
            QAction* line = menu_->addAction(symbolIcon(entry.symbol, *menu_), actionText(entry.text));
            line->setEnabled(false);
            if (entry.kind == HostMenuEntry::Kind::heading) {
                QFont font = line->font();
                font.setBold(true);
                line->setFont(font);
            }
            break;
        }
        case HostMenuEntry::Kind::action: {
            QAction* action = menu_->addAction(symbolIcon(entry.symbol, *menu_), actionText(entry.text));
            action->setEnabled(entry.enabled);
            action->setObjectName(entry.command);
            const QString command = entry.command;
            // Queued: the owner may open windows or quit, which must not
            // happen inside the menu's own event handling, and a rebuild
            // must not delete the action that is being triggered.
            connect(
                action, &QAction::triggered, this, [this, command] { Q_EMIT triggered(command); },
                Qt::QueuedConnection);
            break;
        }
        case HostMenuEntry::Kind::choice: {
            QMenu* submenu = menu_->addMenu(actionText(entry.text));
            submenu->menuAction()->setEnabled(entry.enabled);
            submenu->menuAction()->setObjectName(entry.command);
            auto* group = new QActionGroup(submenu);
            group->setExclusive(true);
            const QString choice = entry.command;
            for (const HostMenuEntry& option : entry.options) {
                QAction* action = submenu->addAction(actionText(option.text));
                action->setCheckable(true);
                action->setChecked(option.checked);
                action->setObjectName(option.command);
                group->addAction(action);
                const QString value = option.command;
                connect(
                    action, &QAction::triggered, this,
                    [this, choice, value] {
                        if (choice == QLatin1String("videoQuality")) {
                            host_.setVideoQuality(value);
                        } else {
                            host_.setPowerPolicy(value);
                        }
                        // The checks follow the state, not the click.
                        rebuild();
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
        }
    }
}

} // namespace halvorine::ui
