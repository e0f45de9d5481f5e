#include "halvorine/ui/shared/settings_captions.hpp"

namespace halvorine::ui {

QString SettingsCaptions::appearance(const QString& selection) const {
    if (selection == QStringLiteral("automatic")) {
        return QStringLiteral(
            "Switches to Light at 7 a.m. and Dark at 7 p.m., using this device’s local time.");
    }
    return QStringLiteral("Keep the selected appearance. Choose Automatic to follow the time of day.");
}

QString SettingsCaptions::keepAwake(const QString& policy) const {
    if (policy == QStringLiteral("off")) {
        return QStringLiteral("Use this computer’s sleep settings.");
    }
    if (policy == QStringLiteral("whileConnected")) {
        return QStringLiteral("Prevent automatic sleep while an iPhone is connected.");
    }
    if (policy == QStringLiteral("whileAvailable")) {
        return QStringLiteral("Keep this computer awake while Halvorine is ready to connect.");
    }
    return {};
}

QString SettingsCaptions::keepAwakeState(bool active) const {
    return active ? QStringLiteral("Keeping Computer Awake") : QStringLiteral("Sleep Prevention Inactive");
}

QString SettingsCaptions::videoQuality(const QString& quality) const {
    if (quality == QStringLiteral("sharp")) {
        return QStringLiteral("Up to 3840 × 2160. Keep small text and fine details clear.");
    }
    if (quality == QStringLiteral("balanced")) {
        return QStringLiteral("Up to 1920 × 1080. Use less network bandwidth.");
    }
    return {};
}

QString SettingsCaptions::videoQualityStatus(bool changing, bool perDevice, bool isDefault) const {
    if (changing) {
        return QStringLiteral("Changing video quality…");
    }
    if (perDevice) {
        return QStringLiteral("Keeps the original aspect ratio. Only this iPhone changes.");
    }
    if (isDefault) {
        return QStringLiteral("Default for devices without their own quality choice. Each iPhone can choose "
                              "separately.");
    }
    return QStringLiteral("Keeps the original aspect ratio. Applies to every connected iPhone.");
}

} // namespace halvorine::ui
