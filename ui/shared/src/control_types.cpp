#include "control_types.hpp"

#include "halvorine/ui/shared/control_state.hpp"
#include "halvorine/ui/shared/return_key.hpp"
#include "halvorine/ui/shared/settings_captions.hpp"
#include "halvorine/ui/shared/stored_setting.hpp"
#include "halvorine/ui/shared/vemo_appearance_layout.hpp"
#include "halvorine/ui/shared/vemo_button_style.hpp"
#include "halvorine/ui/shared/vemo_key_button_style.hpp"
#include "halvorine/ui/shared/vemo_press_feedback_style.hpp"

#include <QtQml>

namespace halvorine::ui {

void registerControlTypes(const char* uri) {
    qmlRegisterType<VemoButtonStyle>(uri, 1, 0, "VemoButtonStyle");
    qmlRegisterType<VemoKeyButtonStyle>(uri, 1, 0, "VemoKeyButtonStyle");
    qmlRegisterType<VemoPressFeedbackStyle>(uri, 1, 0, "VemoPressFeedbackStyle");
    qmlRegisterType<VemoAppearanceLayout>(uri, 1, 0, "VemoAppearanceLayout");
    qmlRegisterType<StoredSetting>(uri, 1, 0, "StoredSetting");
    qmlRegisterUncreatableType<VemoKeys>(uri, 1, 0, "VemoKeys",
                                         QStringLiteral("VemoKeys only marks a button"));
    qmlRegisterSingletonType<ControlState>(
        uri, 1, 0, "ControlState", [](QQmlEngine*, QJSEngine*) -> QObject* { return new ControlState; });
    qmlRegisterSingletonType<SettingsCaptions>(
        uri, 1, 0, "SettingsCaptions",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new SettingsCaptions; });
}

} // namespace halvorine::ui
