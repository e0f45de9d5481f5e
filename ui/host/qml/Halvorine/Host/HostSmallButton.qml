import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A small bordered push button for a row's secondary action ("Install…",
// "Settings…"): caption-sized text in a low rounded frame.
Button {
    id: button

    implicitHeight: 22
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: VemoTextStyle.subheadline
    opacity: enabled ? 1 : 0.4

    background: Rectangle {
        radius: 6
        color: button.down ? VemoTheme.selectionSurface : VemoTheme.panel
        border.width: 1
        border.color: VemoTheme.rim
    }
    VemoFocusRing {}

    contentItem: Text {
        text: button.text
        font: button.font
        color: VemoTheme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
}
