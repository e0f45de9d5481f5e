import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The stream's quality ("sharp" shown as 4K, "balanced" as FHD) as an
// option picker, closed while `changing`, with a spinner on the `pending`
// quality; under it an `issue` when there is one, what the quality gives,
// and to whom the choice applies (`perDevice`, `isDefault`). `selection`
// and `picked` work as on VemoOptionPicker.
ColumnLayout {
    id: panel
    property var selection
    property bool changing: false
    property var pending: undefined
    property var issue: undefined
    property bool perDevice: false
    property bool isDefault: false

    signal picked(string value)

    spacing: 12

    VemoOptionPicker {
        Layout.fillWidth: true
        title: L("Video Quality")
        // The quality names are the same in every language.
        options: [{ label: "4K", value: "sharp" }, { label: "FHD", value: "balanced" }]
        selection: panel.selection
        pending: panel.pending
        enabled: !panel.changing
        onPicked: value => {
            ControlState.write(panel, "selection", value)
            panel.picked(value)
        }
    }
    VemoCaption {
        objectName: "issueCaption"
        Layout.fillWidth: true
        visible: panel.issue !== undefined && panel.issue !== null
        text: visible ? String(panel.issue) : ""
    }
    VemoCaption {
        objectName: "qualityCaption"
        readonly property string key: SettingsCaptions.videoQuality(panel.selection === undefined ? ""
                                                                                                 : String(panel.selection))
        Layout.fillWidth: true
        visible: key.length > 0
        text: key.length > 0 ? L(key) : ""
    }
    VemoCaption {
        objectName: "statusCaption"
        Layout.fillWidth: true
        text: L(SettingsCaptions.videoQualityStatus(panel.changing, panel.perDevice, panel.isDefault))
    }
}
