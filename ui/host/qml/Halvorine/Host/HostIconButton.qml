import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A bare symbol as a button in a 36 × 36 frame, clickable over all of it.
Button {
    id: button

    property string symbol

    implicitWidth: 36
    implicitHeight: 36
    padding: 0
    flat: true
    background: Item {}
    contentItem: SymbolIcon {
        name: button.symbol
        size: 16
        color: VemoTheme.ink
        opacity: button.down ? 0.5 : 1
    }

    VemoFocusRing {}
}
