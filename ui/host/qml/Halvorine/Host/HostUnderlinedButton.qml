import QtQuick
import Halvorine.Shared

// A link-like action: plain secondary text, underlined, no bezel.
VemoTextButton {
    property int pixelSize: VemoTextStyle.callout

    color: VemoTheme.secondary
    font.pixelSize: pixelSize
    font.underline: true
}
