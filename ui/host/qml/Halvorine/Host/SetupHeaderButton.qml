import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// A symbol in a 36 × 36 frame, without a background: the wizard's guide
// and close buttons.
T.AbstractButton {
    id: control
    property string symbol

    implicitWidth: 36
    implicitHeight: 36
    focusPolicy: Qt.StrongFocus
    opacity: down ? 0.7 : 1

    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: control.symbol
            size: 15
        }
    }

    VemoFocusRing {
        inset: 2
    }
}
