#pragma once

#include "halvorine/ui/host/host_controller.hpp"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

namespace halvorine::ui {

// The tray menu for `controller`, drawn as the widget draws it, for the
// gallery: a QMenu cannot be put in a Qt Quick scene, its picture can.
// `submenu` names a choice ("videoQuality", "powerPolicy") to draw open
// beside the menu.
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
    QPointer<HostController> controller_;
    QString submenu_;
};

} // namespace halvorine::ui
