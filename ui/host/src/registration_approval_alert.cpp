#include "halvorine/ui/host/registration_approval_alert.hpp"

#include "halvorine/ui/host/host_controller.hpp"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <cmath>
#include <cstdio>

namespace halvorine::ui {

RegistrationApprovalAlert::RegistrationApprovalAlert(QObject* parent) : QObject(parent) {}

RegistrationApprovalAlert::~RegistrationApprovalAlert() = default;

void RegistrationApprovalAlert::setHost(HostController* host) {
    if (host_ == host) {
        return;
    }
    if (host_) {
        disconnect(host_, nullptr, this, nullptr);
    }
    host_ = host;
    if (host_) {
        connect(host_, &HostController::stateChanged, this, &RegistrationApprovalAlert::follow);
    }
    Q_EMIT hostChanged();
    follow();
}

void RegistrationApprovalAlert::setActive(bool active) {
    if (active_ != active) {
        active_ = active;
        Q_EMIT activeChanged();
        follow();
    }
}

void RegistrationApprovalAlert::setParentWindow(QWindow* window) {
    if (parentWindow_ != window) {
        parentWindow_ = window;
        if (window_) {
            window_->setTransientParent(window);
        }
        Q_EMIT parentWindowChanged();
        follow();
    }
}

bool RegistrationApprovalAlert::shown() const {
    return active_ && host_ && host_->hasApproval();
}

void RegistrationApprovalAlert::cancel() {
    answer(false);
}

void RegistrationApprovalAlert::allow() {
    answer(true);
}

void RegistrationApprovalAlert::answer(bool allow) {
    // Only the question on screen is answered.
    if (shown()) {
        host_->resolveRegistrationApproval(host_->approvalID(), allow);
    }
}

bool RegistrationApprovalAlert::makeWindow() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr) {
        return false;
    }
    QQmlComponent component(engine,
                            QUrl(QStringLiteral("qrc:/Halvorine/Host/RegistrationApprovalPanel.qml")));
    auto* panel = qobject_cast<QQuickItem*>(component.create(qmlContext(this)));
    if (panel == nullptr) {
        std::fprintf(stderr, "halvorine: the approval alert did not load: %s\n",
                     qPrintable(component.errorString()));
        return false;
    }
    window_ = std::make_unique<QQuickWindow>();
    window_->setFlags(Qt::Dialog);
    window_->setModality(Qt::WindowModal);
    window_->setTransientParent(parentWindow_);
    window_->setTitle(panel->property("title").toString());
    window_->installEventFilter(this);
    panel->setParentItem(window_->contentItem());
    panel->setParent(window_.get());
    // The width is the panel's own; the height follows its text, which wraps
    // anew with every name.
    panel->setWidth(panel->implicitWidth());
    connect(panel, &QQuickItem::implicitHeightChanged, this, &RegistrationApprovalAlert::fit);
    connect(panel, SIGNAL(cancelled()), this, SLOT(cancel()));
    connect(panel, SIGNAL(allowed()), this, SLOT(allow()));
    panel->forceActiveFocus();
    panel_ = panel;
    fit();
    return true;
}

void RegistrationApprovalAlert::fit() {
    if (!window_ || !panel_) {
        return;
    }
    const QSize size(int(std::ceil(panel_->width())), int(std::ceil(panel_->implicitHeight())));
    panel_->setHeight(size.height());
    window_->setMinimumSize(size);
    window_->setMaximumSize(size);
    window_->resize(size);
}

void RegistrationApprovalAlert::follow() {
    const bool now = shown();
    if (now) {
        if (!window_ && !makeWindow()) {
            return;
        }
        panel_->setProperty("name", host_->approvalName());
        if (!window_->isVisible()) {
            // Every question starts with no answer focused: Return, which
            // presses a focused button, answers nothing until the user has
            // moved to an answer.
            panel_->forceActiveFocus();
            window_->show();
            window_->raise();
            window_->requestActivate();
        }
    } else if (window_) {
        window_->hide();
    }
    if (now != wasShown_) {
        wasShown_ = now;
        Q_EMIT shownChanged();
    }
}

bool RegistrationApprovalAlert::eventFilter(QObject* watched, QEvent* event) {
    // The window manager's close answers nothing; while the question is
    // pending the alert stays.
    if (watched == window_.get() && event->type() == QEvent::Close && shown()) {
        event->ignore();
        return true;
    }
    return false;
}

} // namespace halvorine::ui
