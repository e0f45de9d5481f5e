import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// A switch on a card, on and off.
Rectangle {
    property var variants: ["off", "on"]
    property string variant
    width: 420
    height: 120
    color: VemoTheme.canvas

    VemoCard {
        anchors.centerIn: parent
        width: 360
        ColumnLayout {
            width: parent.width
            spacing: 8
            VemoSwitch {
                Layout.fillWidth: true
                text: L("Show Halvorine in the system tray")
                checked: variant === "on"
            }
        }
    }
}
