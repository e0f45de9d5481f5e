#include "halvorine/ui/shared/accessibility_preferences.hpp"

namespace halvorine::ui {

void AccessibilityPreferences::setReduceMotion(bool reduce) {
    if (reduce != reduceMotion_) {
        reduceMotion_ = reduce;
        Q_EMIT reduceMotionChanged();
    }
}

void AccessibilityPreferences::setIncreasedContrast(bool increased) {
    if (increased != increasedContrast_) {
        increasedContrast_ = increased;
        Q_EMIT increasedContrastChanged();
    }
}

} // namespace halvorine::ui
