#include "halvorine/ui/shared/settings_captions.hpp"

#include <gtest/gtest.h>

using halvorine::ui::SettingsCaptions;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

TEST(SettingsCaptions, AppearanceExplainsTheTimeRuleOnlyForAutomatic) {
    const QString rule =
        text("Switches to Light at 7 a.m. and Dark at 7 p.m., using this device’s local time.");
    const QString hint = text("Keep the selected appearance. Choose Automatic to follow the time of day.");
    const std::pair<const char*, QString> cases[] = {
        {"automatic", rule}, {"light", hint}, {"dark", hint}, {"", hint}, {"Automatic", hint}, {"Dark", hint},
    };
    for (const auto& [selection, caption] : cases) {
        SCOPED_TRACE(selection);
        EXPECT_EQ(SettingsCaptions().appearance(text(selection)), caption);
    }
}

TEST(SettingsCaptions, KeepAwakeFollowsThePolicyAndStateOnlyTheActiveFlag) {
    const std::pair<const char*, const char*> cases[] = {
        {"off", "Use this computer’s sleep settings."},
        {"whileConnected", "Prevent automatic sleep while an iPhone is connected."},
        {"whileAvailable", "Keep this computer awake while Halvorine is ready to connect."},
        {"WhileConnected", ""},
        {"", ""},
    };
    const SettingsCaptions captions;
    for (const auto& [policy, caption] : cases) {
        SCOPED_TRACE(policy);
        EXPECT_EQ(captions.keepAwake(text(policy)), text(caption));
    }
    EXPECT_EQ(captions.keepAwakeState(true), text("Keeping Computer Awake"));
    EXPECT_EQ(captions.keepAwakeState(false), text("Sleep Prevention Inactive"));
}

TEST(SettingsCaptions, VideoQualityCaption) {
    const SettingsCaptions captions;
    EXPECT_EQ(captions.videoQuality(text("sharp")),
              text("Up to 3840 × 2160. Keep small text and fine details clear."));
    EXPECT_EQ(captions.videoQuality(text("balanced")),
              text("Up to 1920 × 1080. Use less network bandwidth."));
    EXPECT_EQ(captions.videoQuality(text("4K")), QString());
}

TEST(SettingsCaptions, VideoQualityStatusTakesTheFirstThatApplies) {
    const char* changing = "Changing video quality…";
    const char* perDevice = "Keeps the original aspect ratio. Only this iPhone changes.";
    const char* byDefault =
        "Default for devices without their own quality choice. Each iPhone can choose separately.";
    const char* everyPhone = "Keeps the original aspect ratio. Applies to every connected iPhone.";
    struct Case {
        bool changing, perDevice, isDefault;
        const char* status;
    };
    const Case cases[] = {
        {true, false, false, changing},    {true, true, true, changing},   {true, true, false, changing},
        {false, true, false, perDevice},   {false, true, true, perDevice}, {false, false, true, byDefault},
        {false, false, false, everyPhone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "changing " << c.changing << " perDevice " << c.perDevice
                                        << " isDefault " << c.isDefault);
        EXPECT_EQ(SettingsCaptions().videoQualityStatus(c.changing, c.perDevice, c.isDefault),
                  text(c.status));
    }
}

} // namespace
