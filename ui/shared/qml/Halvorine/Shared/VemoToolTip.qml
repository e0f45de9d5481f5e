import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A control's tooltip in the theme's colours, shown after a short rest of
// the pointer. Its colours are bound to the theme itself: the stock tooltip
// keeps the palette its window had when it was first shown, and stayed in
// the old scheme after a change.
ToolTip {
    id: tip

    delay: 800

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: VemoTheme.ink
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: 4
        color: VemoTheme.panel
        border.color: VemoTheme.rim
    }
}
