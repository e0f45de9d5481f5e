#include "halvorine/ui/shared/return_key.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace halvorine::ui {

namespace {

bool pressable(const QQuickItem* item) {
    return item != nullptr && item->inherits("QQuickAbstractButton") && item->isVisible() &&
           item->isEnabled();
}

// A button pressed the way Space presses it: down, up, then its action, so
// a switch toggles and the press shows.
void press(QQuickItem* button) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &up);
}

// The first visible, enabled button marked as the default, in the window's
// item tree; hidden branches are skipped whole.
QQuickItem* defaultButton(QQuickItem* item) {
    if (item == nullptr || !item->isVisible()) {
        return nullptr;
    }
    const auto* keys = qobject_cast<VemoKeys*>(qmlAttachedPropertiesObject<VemoKeys>(item, false));
    if (keys != nullptr && keys->isDefault() && pressable(item)) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = defaultButton(child)) {
            return found;
        }
    }
    return nullptr;
}

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class ReturnKeyFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || delivering_) {
            return false;
        }
        auto* window = qobject_cast<QQuickWindow*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (window == nullptr || !isReturn(*key)) {
            return false;
        }
        // A held key presses once, as a held Space does.
        if (QQuickItem* focus = window->activeFocusItem(); pressable(focus)) {
            if (!key->isAutoRepeat()) {
                press(focus);
            }
            return true;
        }
        // Whatever has the focus hears the key first; only a key nobody
        // took goes to the default button.
        const std::unique_ptr<QEvent> copy(event->clone());
        delivering_ = true;
        QCoreApplication::sendEvent(window, copy.get());
        delivering_ = false;
        if (!copy->isAccepted() && !key->isAutoRepeat()) {
            if (QQuickItem* button = defaultButton(window->contentItem())) {
                press(button);
            }
        }
        return true;
    }

  private:
    bool delivering_ = false;
};

} // namespace

void VemoKeys::setDefault(bool value) {
    if (isDefault_ != value) {
        isDefault_ = value;
        Q_EMIT isDefaultChanged();
    }
}

void installReturnKey() {
    static QPointer<ReturnKeyFilter> filter;
    if (filter.isNull() && QCoreApplication::instance() != nullptr) {
        filter = new ReturnKeyFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

} // namespace halvorine::ui
