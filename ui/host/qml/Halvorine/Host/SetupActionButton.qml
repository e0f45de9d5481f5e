import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// The wizard's button look: a filled ink button for the primary action, a
// panel-filled outlined one for the others.
T.Button {
    id: control
    property bool prominent: false

    font.pixelSize: 13
    font.weight: Font.Medium
    leftPadding: 16
    rightPadding: 16
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(34, implicitContentHeight + topPadding + bottomPadding)
    opacity: !enabled ? 0.4 : (down ? 0.7 : 1)
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.prominent ? VemoTheme.canvas : VemoTheme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: 8
        color: control.prominent ? VemoTheme.ink : VemoTheme.panel
        border.color: VemoTheme.rim
        border.width: control.prominent ? 0 : 0.5
        antialiasing: true
    }

    VemoFocusRing {
        radius: 11
        filled: control.prominent
    }
}
