import QtQuick
import Halvorine.Shared

// The illustration in its frame, the frame's outline drawn around it.
Rectangle {
    property var variants: [""]
    property string variant
    width: 320
    height: 285
    color: VemoTheme.canvas

    VemoIllustration {
        id: illustration
        anchors.centerIn: parent
    }
    Rectangle {
        anchors.fill: illustration
        color: "transparent"
        border.color: VemoTheme.rim
    }
}
