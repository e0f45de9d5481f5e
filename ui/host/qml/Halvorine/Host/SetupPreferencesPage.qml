import QtQuick
import Halvorine.Host
import Halvorine.Shared

// Step three: appearance, keeping the computer awake and, with two or more
// displays, which one to share. Every choice takes effect at once.
Column {
    id: page
    required property HostController host
    required property HostSetupFlow flow

    spacing: 18

    StoredSetting {
        id: appearance
        key: "vemoAppearance"
        fallback: "automatic"
    }

    SetupHeading {
        width: page.width
        title: L("Preferences")
    }

    Column {
        width: page.width
        spacing: 18

        Column {
            width: parent.width
            spacing: 10
            Text {
                text: L("Appearance")
                color: VemoTheme.ink
                font.pixelSize: 12
                font.weight: Font.Medium
                textFormat: Text.PlainText
            }
            VemoAppearancePicker {
                objectName: "appearance"
                width: parent.width
                iconOnly: false
                compact: false
                setting: appearance
            }
            // The settings sheet's caption word for word: one choice, one
            // explanation.
            SetupHint {
                objectName: "appearanceHint"
                width: parent.width
                text: L(SettingsCaptions.appearance(String(appearance.value)))
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: VemoTheme.rim
        }

        Column {
            width: parent.width
            spacing: 10
            Text {
                text: L("Keep Computer Awake")
                color: VemoTheme.ink
                font.pixelSize: 12
                font.weight: Font.Medium
                textFormat: Text.PlainText
            }
            VemoOptionPicker {
                objectName: "keepAwake"
                width: parent.width
                title: L("Keep Computer Awake")
                options: [
                    { label: L("Off"), value: "off" },
                    { label: L("While Connected"), value: "whileConnected" },
                    { label: L("While Available"), value: "whileAvailable" }
                ]
                selection: page.host.powerPolicy
                onPicked: value => page.host.setPowerPolicy(value)
            }
            SetupHint {
                objectName: "keepAwakeHint"
                width: parent.width
                text: {
                    switch (page.host.powerPolicy) {
                    case "off":
                        return L("Use this computer’s sleep settings.")
                    case "whileAvailable":
                        return L("Prevent automatic sleep while ready to connect.")
                    default:
                        return L("Prevent automatic sleep while an iPhone is connected.")
                    }
                }
            }
        }

        Rectangle {
            visible: displayPicker.visible
            width: parent.width
            height: 1
            color: VemoTheme.rim
        }

        Row {
            id: displayPicker
            objectName: "displays"
            visible: page.host.displays.length >= 2
            spacing: 10
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L("Display to Share")
                color: VemoTheme.ink
                font.pixelSize: 13
                textFormat: Text.PlainText
            }
            HostDisplayPicker {
                objectName: "displayBox"
                anchors.verticalCenter: parent.verticalCenter
                width: 170
                host: page.host
            }
        }
    }
}
