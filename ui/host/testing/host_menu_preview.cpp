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
            connect(controller_, &HostController::stateChanged, this, [this] {
                layOut({});
                update();
            });
        }
        Q_EMIT changed();
        layOut({});
        update();
    }
}

void HostMenuPreview::setSubmenu(const QString& submenu) {
    if (submenu_ != submenu) {
        submenu_ = submenu;
        Q_EMIT changed();
        layOut({});
        update();
    }
}

void HostMenuPreview::layOut(const std::function<void(QMenu&, QMenu*, QPoint)>& draw) {
    if (!controller_) {
        return;
    }
    HostMenu menu(*controller_);
    QMenu& widget = menu.menu();
    widget.ensurePolished();
    widget.adjustSize();
    QSize size = widget.size();
    QMenu* open = nullptr;
    QPoint at;
    for (QAction* action : widget.actions()) {
        if (action->objectName() == submenu_ && action->menu() != nullptr) {
            open = action->menu();
            open->ensurePolished();
            open->adjustSize();
            at = QPoint(widget.width() - 4, widget.actionGeometry(action).top());
            size = size.expandedTo(QSize(at.x() + open->width(), at.y() + open->height()));
        }
    }
    setImplicitSize(size.width(), size.height());
    if (draw) {
        draw(widget, open, at);
    }
}

void HostMenuPreview::paint(QPainter* painter) {
    layOut([painter](QMenu& widget, QMenu* open, QPoint at) {
        painter->drawPixmap(0, 0, widget.grab());
        if (open != nullptr) {
            painter->drawPixmap(at, open->grab());
        }
    });
}

} // namespace halvorine::ui
