import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The keep-awake policy ("off", "whileConnected", "whileAvailable") as an
// option picker and, with `showsDetails`, what the policy does and whether
// sleep is being prevented right now (`active`). `selection` and `picked`
// work as on VemoOptionPicker: bind the one to the policy and let the other
// set it.
ColumnLayout {
    id: panel
    property var selection
    property bool active: false
    property bool showsDetails: false

    signal picked(string value)

    spacing: 12

    VemoOptionPicker {
        Layout.fillWidth: true
        title: L("Keep Computer Awake")
        options: [{ label: L("Off"), value: "off" }, { label: L("While Connected"), value: "whileConnected" },
            { label: L("While Available"), value: "whileAvailable" }]
        selection: panel.selection
        onPicked: value => {
            ControlState.write(panel, "selection", value)
            panel.picked(value)
        }
    }
    VemoCaption {
        objectName: "policyCaption"
        readonly property string key: SettingsCaptions.keepAwake(panel.selection === undefined ? ""
                                                                                              : String(panel.selection))
        Layout.fillWidth: true
        visible: panel.showsDetails && key.length > 0
        text: key.length > 0 ? L(key) : ""
    }
    Row {
        objectName: "stateLabel"
        visible: panel.showsDetails
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "cup.and.saucer"
            size: 10
            color: VemoTheme.secondary
        }
        VemoCaption {
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.NoWrap
            text: L(SettingsCaptions.keepAwakeState(panel.active))
        }
    }
}
