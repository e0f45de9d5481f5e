#include "host_menu_preview.hpp"

#include "halvorine/ui/host/host_menu.hpp"

#include <QMenu>
#include <QPainter>

namespace halvorine::ui {

HostMenuPreview::HostMenuPreview(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void HostMenuPreview::setController(HostController* controller) {
    if (controller_ != controller) {
        if (controller_) {
            disconnect(controller_, nullptr, this, nullptr);
        }
        controller_ = controller;
        if (controller_) {
            connect(controller_, &HostController::stateChanged, this, [this] { update(); });
        }
        Q_EMIT changed();
        update();
    }
}

void HostMenuPreview::setSubmenu(const QString& submenu) {
    if (submenu_ != submenu) {
        submenu_ = submenu;
        Q_EMIT changed();
        update();
    }
}

void HostMenuPreview::paint(QPainter* painter) {
    if (!controller_) {
        return;
    }
    HostMenu menu(*controller_);
    QMenu& widget = menu.menu();
    widget.ensurePolished();
    widget.adjustSize();
    const QPixmap main = widget.grab();
    painter->drawPixmap(0, 0, main);
    for (QAction* action : widget.actions()) {
        if (action->objectName() == submenu_ && action->menu() != nullptr) {
            QMenu* sub = action->menu();
            sub->ensurePolished();
            sub->adjustSize();
            const QRect at = widget.actionGeometry(action);
            painter->drawPixmap(int(main.deviceIndependentSize().width()) - 4, at.top(), sub->grab());
        }
    }
}

} // namespace halvorine::ui
