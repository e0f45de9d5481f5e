import QtQuick
import Halvorine.Shared

// The card look on a window's canvas.
Rectangle {
    property var variants: [""]
    property string variant
    width: 320
    height: 180
    color: VemoTheme.canvas
    VemoCard {
        anchors.centerIn: parent
        Text {
            text: L("Ready to Connect")
            color: VemoTheme.ink
            font.pixelSize: 15
            textFormat: Text.PlainText
        }
    }
}
