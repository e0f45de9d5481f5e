import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// An action drawn as its text alone, such as a link ("Quick Overview") or
// a quiet "Close": no bezel, dimmed while held, a ring under keyboard focus.
// Reached by Tab like every button, and pressed with Space or Return (as
// every button is, VemoKeys).
T.Button {
    id: control

    property color color: VemoTheme.ink

    padding: 0
    focusPolicy: Qt.StrongFocus
    font.pixelSize: VemoTextStyle.callout
    implicitWidth: leftPadding + rightPadding + implicitContentWidth
    implicitHeight: topPadding + bottomPadding + implicitContentHeight
    Accessible.name: text

    contentItem: Text {
        text: control.text
        color: control.color
        opacity: control.down ? 0.6 : 1
        font: control.font
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }

    // Around the text itself, however tall the button is made for its hit
    // area: a ring the height of a 44-point row stood far off a short word.
    VemoFocusRing {
        x: -4
        width: control.width + 8
        height: Math.min(control.height, control.contentItem.contentHeight) + 8
        y: (control.height - height) / 2
        radius: 6
    }
}
