#include "halvorine/ui/host/host_presentation.hpp"

namespace halvorine::ui {

void HostPresentation::setSettings(bool value) {
    if (settings_ != value) {
        settings_ = value;
        Q_EMIT settingsChanged();
    }
}

void HostPresentation::setGuide(bool value) {
    if (guide_ != value) {
        guide_ = value;
        Q_EMIT guideChanged();
    }
}

void HostPresentation::requestSettings() {
    setGuide(false);
    setSettings(true);
}

void HostPresentation::requestGuide() {
    setSettings(false);
    setGuide(true);
}

void HostPresentation::dismissSheets() {
    setSettings(false);
    setGuide(false);
}

} // namespace halvorine::ui
