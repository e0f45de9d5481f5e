import QtQuick
import Halvorine.Shared

// A page's explanatory line: small, dimmed, wrapping onto as many lines as
// it needs.
Text {
    color: VemoTheme.secondary
    font.pixelSize: 12
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
