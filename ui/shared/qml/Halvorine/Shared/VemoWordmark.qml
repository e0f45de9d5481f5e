import QtQuick
import Halvorine.Shared

// The mark beside the product name. Screen readers meet one element that
// reads the name, not a picture and a text.
Row {
    id: wordmark
    property real size: 22
    readonly property alias mark: mark
    readonly property alias name: name
    spacing: 9
    Accessible.role: Accessible.StaticText
    Accessible.name: "Halvorine"

    VemoMark {
        id: mark
        size: 1.6 * wordmark.size
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: name
        anchors.verticalCenter: parent.verticalCenter
        text: "Halvorine"
        textFormat: Text.PlainText
        color: VemoTheme.ink
        font.pixelSize: wordmark.size
        font.weight: Font.Medium
        font.letterSpacing: -0.03 * wordmark.size
        Accessible.ignored: true
    }
}
