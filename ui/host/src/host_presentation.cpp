#include "halvorine/ui/host/host_presentation.hpp"

namespace halvorine::ui {

void HostPresentation::setSettings(bool value) {
    if (value && setupShowing_) {
        return;
    }
    if (settings_ != value) {
        settings_ = value;
        Q_EMIT settingsChanged();
    }
}

void HostPresentation::setGuide(bool value) {
    if (value && setupShowing_) {
        Q_EMIT setupGuideRequested();
        return;
    }
    if (guide_ != value) {
        guide_ = value;
        Q_EMIT guideChanged();
    }
}

void HostPresentation::setSetupShowing(bool value) {
    if (setupShowing_ == value) {
        return;
    }
    setupShowing_ = value;
    if (value) {
        dismissSheets();
    }
    Q_EMIT setupShowingChanged();
}

void HostPresentation::setTrayAvailable(bool value) {
    if (trayAvailable_ != value) {
        trayAvailable_ = value;
        Q_EMIT trayAvailableChanged();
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
