import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// The wizard's button look: a filled ink button for the primary action, a
// panel-filled outlined one for the others; a capsule like every action
// button of the application, only lower and with smaller text.
T.Button {
    id: control
    property bool prominent: false

    font.pixelSize: 13
    font.weight: Font.Medium
    leftPadding: 16
    rightPadding: 16
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(34, implicitContentHeight + topPadding + bottomPadding)
    // Disabled, the fill fades and the label stays legible, as on every
    // action button.
    opacity: enabled && down ? 0.7 : 1
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? (control.prominent ? VemoTheme.canvas : VemoTheme.ink)
                               : (control.prominent ? VemoTheme.accent : VemoTheme.disabledLabel)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
    background: Rectangle {
        objectName: "shape"
        radius: height / 2
        opacity: control.enabled ? 1 : 0.4
        color: control.prominent ? VemoTheme.ink : VemoTheme.panel
        border.color: VemoTheme.rim
        border.width: control.prominent ? 0 : 0.5
        antialiasing: true
    }

    VemoFocusRing {
        radius: height / 2
        filled: control.prominent
    }
}
