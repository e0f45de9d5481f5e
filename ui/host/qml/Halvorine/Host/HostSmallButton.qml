import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A small push button for a row's secondary action ("Install…",
// "Settings…"): the quiet action button's capsule, fill and rim, low and
// with subheadline text.
Button {
    id: button

    implicitHeight: 22
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: VemoTextStyle.subheadline
    font.weight: Font.Medium

    background: Rectangle {
        objectName: "shape"
        radius: height / 2
        opacity: button.enabled ? 1 : 0.4
        color: button.down ? VemoTheme.selectionSurface : VemoTheme.panel
        border.width: 1
        border.color: VemoTheme.rim
    }
    VemoFocusRing {
        radius: height / 2
    }

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.enabled ? VemoTheme.ink : VemoTheme.disabledLabel
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
}
