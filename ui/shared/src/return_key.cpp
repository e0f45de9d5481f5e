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

// Focus the user can see: the keyboard's, which draws the ring. A button
// focused by a click shows nothing, and Return there goes on to the default
// button as if nothing were focused.
bool keyboardFocus(const QQuickItem* item) {
    return item != nullptr && item->property("visualFocus").toBool();
}

// A closed drop-down list is a button too: Space opens it, and so does
// Return; its list, or none when it is open (the list takes Return itself,
// for its choice).
QObject* closedList(const QQuickItem* item) {
    if (!keyboardFocus(item) || !item->inherits("QQuickComboBox") || !item->isEnabled()) {
        return nullptr;
    }
    QObject* popup = item->property("popup").value<QObject*>();
    return popup != nullptr && !popup->property("visible").toBool() ? popup : nullptr;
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
        // The release of the Return that opened a list would close it again.
        if (event->type() == QEvent::KeyRelease && listOpened_ && isReturn(*static_cast<QKeyEvent*>(event))) {
            listOpened_ = false;
            return true;
        }
        if (event->type() != QEvent::KeyPress || delivering_) {
            return false;
        }
        auto* window = qobject_cast<QQuickWindow*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (window == nullptr || !isReturn(*key)) {
            return false;
        }
        listOpened_ = false;
        // A held key presses once, as a held Space does.
        QQuickItem* focus = window->activeFocusItem();
        if (pressable(focus) && keyboardFocus(focus)) {
            if (!key->isAutoRepeat()) {
                press(focus);
            }
            return true;
        }
        if (QObject* list = closedList(focus)) {
            QMetaObject::invokeMethod(list, "open");
            listOpened_ = true;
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
    bool listOpened_ = false;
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
