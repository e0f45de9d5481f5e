import QtQuick
import Halvorine.Shared

// A caption under a control: small, secondary, every line shown. Its width
// comes from the column it stands in.
Text {
    font.pixelSize: VemoTextStyle.caption
    color: VemoTheme.secondary
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
