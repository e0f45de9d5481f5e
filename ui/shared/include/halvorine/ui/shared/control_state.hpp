#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace halvorine::ui {

// How our QML controls change their own state after a click. An assignment
// from QML would throw away the caller's binding, so a picker bound to a
// setting or to the controller would stop following it after the first
// click. Written from here, the new value shows at once and the caller's
// binding stays: it takes over again at its source's next change, the way
// Qt's own controls treat `checked` or `currentIndex`.
class ControlState : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Sets `property` of `target` to `value`, keeping any binding on it.
    Q_INVOKABLE void write(QObject* target, const QString& property, const QVariant& value) const;
};

} // namespace halvorine::ui
