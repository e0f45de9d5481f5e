#include "halvorine/ui/shared/vemo_press_feedback_style.hpp"

namespace halvorine::ui {

void VemoPressFeedbackStyle::setPressed(bool value) {
    if (pressed_ == value) {
        return;
    }
    pressed_ = value;
    Q_EMIT changed();
}

} // namespace halvorine::ui
