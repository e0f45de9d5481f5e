import QtQuick
import Halvorine.Shared

// The brand views at the sizes the windows use them, plus a large mark and a
// recoloured outline to show the curves.
Rectangle {
    property var variants: [""]
    property string variant
    width: 520
    height: 300
    color: VemoTheme.canvas

    Column {
        anchors.centerIn: parent
        spacing: 24

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 24
            VemoMark { size: 120; anchors.verticalCenter: parent.verticalCenter }
            VemoSymbol {
                width: 160
                height: 90
                color: VemoTheme.secondary
                anchors.verticalCenter: parent.verticalCenter
                Rectangle { anchors.fill: parent; color: "transparent"; border.color: VemoTheme.rim }
            }
            Column {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    spacing: 8
                    VemoMark { size: 16 }
                    VemoMark {}
                    VemoMark { size: 48 }
                }
                Row {
                    spacing: 8
                    VemoMacIcon { size: 28 }
                    VemoMacIcon {}
                    VemoMacIcon { size: 48 }
                }
            }
        }
        VemoWordmark { anchors.horizontalCenter: parent.horizontalCenter }
        VemoWordmark { size: 15; anchors.horizontalCenter: parent.horizontalCenter }
    }
}
