#include "halvorine/ui/shared/vemo_button_style.hpp"

namespace halvorine::ui {

double VemoButtonStyle::opacity() const {
    if (!enabled_) {
        return 0.38;
    }
    return pressed_ ? 0.72 : 1.0;
}

double VemoButtonStyle::scale() const {
    return pressed_ && !reduceMotion_ ? 0.985 : 1.0;
}

void VemoButtonStyle::update(bool& field, bool value) {
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT changed();
}

} // namespace halvorine::ui
