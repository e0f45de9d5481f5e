import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A pop-up menu on the canvas with the rim around it. Its colours are bound
// to the theme itself: a popup keeps the palette its window had when it was
// first shown, so after a change of scheme the stock background came up in
// the old scheme's canvas, under items drawn in the new one.
Menu {
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        radius: 6
        color: VemoTheme.canvas
        border.color: VemoTheme.rim
    }
}
