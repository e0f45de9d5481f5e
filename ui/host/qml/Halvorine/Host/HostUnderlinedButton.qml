import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A link-like action: plain secondary text, underlined, no bezel.
Button {
    id: button

    property int pixelSize: VemoTextStyle.callout

    flat: true
    padding: 0
    background: Item {}
    contentItem: Text {
        text: button.text
        color: VemoTheme.secondary
        opacity: button.down ? 0.6 : 1
        font.pixelSize: button.pixelSize
        font.underline: true
        textFormat: Text.PlainText
    }
}
