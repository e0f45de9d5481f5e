#pragma once

#include "halvorine/ui/host/host_controller.hpp"

#include <QPoint>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <functional>

class QMenu;

namespace halvorine::ui {

// The tray menu for `controller`, drawn as the widget draws it, for the
// gallery: a QMenu cannot be put in a Qt Quick scene, its picture can.
// `submenu` names a choice ("videoQuality", "powerPolicy") to draw open
// beside the menu. Its implicit size is what the menu and the open submenu
// take, so a scene can make room for them in either language.
class HostMenuPreview : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(halvorine::ui::HostController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QString submenu READ submenu WRITE setSubmenu NOTIFY changed)

  public:
    explicit HostMenuPreview(QQuickItem* parent = nullptr);

    HostController* controller() const { return controller_; }
    void setController(HostController* controller);
    QString submenu() const { return submenu_; }
    void setSubmenu(const QString& submenu);

    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void changed();

  private:
    // Lays the menu out and calls `draw` with it and where its open
    // submenu goes (none when closed); the implicit size follows.
    void layOut(const std::function<void(QMenu&, QMenu*, QPoint)>& draw);

    QPointer<HostController> controller_;
    QString submenu_;
};

} // namespace halvorine::ui
