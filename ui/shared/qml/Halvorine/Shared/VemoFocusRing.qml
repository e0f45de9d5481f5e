import QtQuick
import Halvorine.Shared

// Keyboard focus on a control: a ring in the accent colour around the item
// it stands in (the control, or a part of it such as a switch's track). A
// control of Qt Quick Controls shows it only for focus that came from the
// keyboard (visualFocus), so a click leaves no ring; a plain item shows it
// for any active focus. `inset` draws it inside where a parent clips what
// lies outside. On a control filled with the ring's own colour (a prominent
// button) the ring alone reads as no change, so `filled` adds a second ring
// in the canvas colour just inside the fill.
Rectangle {
    id: ring
    property Item control: parent
    property real inset: -3
    property bool filled: false
    readonly property bool shown: !!control && (control.visualFocus !== undefined ? control.visualFocus
                                                                                  : control.activeFocus)

    objectName: "focusRing"
    x: inset
    y: inset
    width: parent ? parent.width - 2 * inset : 0
    height: parent ? parent.height - 2 * inset : 0
    radius: Math.min(8, height / 2)
    color: "transparent"
    border.width: 2
    border.color: VemoTheme.accent
    visible: shown

    Rectangle {
        objectName: "innerFocusRing"
        visible: ring.filled
        x: -ring.inset + 2
        y: -ring.inset + 2
        width: ring.width + 2 * ring.inset - 4
        height: ring.height + 2 * ring.inset - 4
        radius: Math.max(0, ring.radius + ring.inset - 2)
        color: "transparent"
        border.width: 2
        border.color: VemoTheme.canvas
    }
}
