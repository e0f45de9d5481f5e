import QtQuick
import Halvorine.Shared

// The manual as its sheet shows it: "install" open, the rest closed.
Rectangle {
    property var variants: [""]
    property string variant
    width: 580
    height: 680
    color: VemoTheme.canvas
    VemoManual {
        anchors.fill: parent
    }
}
