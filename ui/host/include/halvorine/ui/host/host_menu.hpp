#pragma once

#include "halvorine/ui/host/host_menu_presenter.hpp"

#include <QObject>
#include <memory>

class QMenu;

namespace halvorine::ui {

class HostController;

// The tray's menu: the presenter's entries as a QMenu, rebuilt whenever the
// controller's state changes, so it is current whenever it opens and while
// it is open. Names and status are plain text in a QAction (never rich
// text), with "&" doubled so nothing becomes a mnemonic.
//
// A pick in Video Quality or Keep Computer Awake goes to the controller, and the
// checks are then set from the controller's state again: a pick the
// controller ignores (busy, a quality change under way) shows the old check,
// and an accepted one shows its check once the engine has published it.
// Every other action is told to the owner through `triggered`.
class HostMenu : public QObject {
    Q_OBJECT
  public:
    explicit HostMenu(HostController& host, QObject* parent = nullptr);
    ~HostMenu() override;

    QMenu& menu() const { return *menu_; }

    // Text for a QAction: "&" doubled.
    static QString actionText(const QString& text);

  Q_SIGNALS:
    // "review", "startPause", "pair", "open", "settings", "guide", "quit".
    void triggered(const QString& command);

  private:
    void rebuild();

    HostController& host_;
    std::unique_ptr<QMenu> menu_;
};

} // namespace halvorine::ui
