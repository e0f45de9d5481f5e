#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace halvorine::ui {

// What Return and Enter do in every window, as on Linux desktops: they press
// the focused button, or open the focused drop-down list, as Space does,
// when the focus is the keyboard's (the control shows its ring; a click's
// focus shows nothing and does not count). Otherwise, when nothing focused
// takes the key (a field, a topic's header, an open list), they press the
// window's default button, the one visible and enabled button marked
// `VemoKeys.isDefault: true`. Nothing else is pressed: a window without a
// default button ignores the key.
class VemoKeys : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDefault READ isDefault WRITE setDefault NOTIFY isDefaultChanged)
    QML_ATTACHED(VemoKeys)

  public:
    using QObject::QObject;

    bool isDefault() const { return isDefault_; }
    void setDefault(bool value);

    static VemoKeys* qmlAttachedProperties(QObject* object) { return new VemoKeys(object); }

  Q_SIGNALS:
    void isDefaultChanged();

  private:
    bool isDefault_ = false;
};

// Puts the rule above in force for every window of the process; once is
// enough, later calls do nothing. Needs the application object.
void installReturnKey();

} // namespace halvorine::ui
