import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The labelled appearance picker with a caption that explains the current
// choice. `setting`, `selection` and `picked` work as on the picker.
ColumnLayout {
    id: panel
    property QtObject setting: StoredSetting {
        key: "vemoAppearance"
        fallback: "automatic"
    }
    property var selection: setting ? setting.value : undefined

    signal picked(string value)

    spacing: 12

    VemoAppearancePicker {
        Layout.fillWidth: true
        setting: panel.setting
        selection: panel.selection
        onPicked: value => {
            ControlState.write(panel, "selection", value)
            panel.picked(value)
        }
    }
    VemoCaption {
        objectName: "caption"
        Layout.fillWidth: true
        text: L(SettingsCaptions.appearance(panel.selection === undefined ? "" : String(panel.selection)))
    }
}
