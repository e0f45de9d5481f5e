#include "halvorine/ui/shared/control_state.hpp"

namespace halvorine::ui {

void ControlState::write(QObject* target, const QString& property, const QVariant& value) const {
    if (target == nullptr) {
        return;
    }
    if (!target->setProperty(property.toUtf8().constData(), value)) {
        qWarning("ControlState: %s has no property %s", target->metaObject()->className(),
                 qPrintable(property));
    }
}

} // namespace halvorine::ui
