#include "halvorine/ui/shared/vemo_key_button_style.hpp"

#include <QFont>

namespace halvorine::ui {

int VemoKeyButtonStyle::fontWeight() const {
    return selected_ ? QFont::Medium : QFont::Normal;
}

double VemoKeyButtonStyle::outlineOpacity() const {
    if (increasedContrast_) {
        return 0.6;
    }
    return selected_ ? 0.32 : 0.15;
}

double VemoKeyButtonStyle::opacity() const {
    if (!enabled_) {
        return 0.4;
    }
    return pressed_ ? 0.8 : 1.0;
}

void VemoKeyButtonStyle::update(bool& field, bool value) {
    if (field == value) {
        return;
    }
    field = value;
    Q_EMIT changed();
}

} // namespace halvorine::ui
