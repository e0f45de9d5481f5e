import QtQuick
import Halvorine.Shared

// The desktop computer that stands for the Mac: its symbol at 0.8 × size,
// centred in a size × size square. A picture only, not read out.
Item {
    id: macIcon
    property real size: 32
    // Items inherit no foreground colour; the ink is what the text around
    // it is drawn in.
    property color color: VemoTheme.ink
    readonly property alias symbol: symbol
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    SymbolIcon {
        id: symbol
        anchors.centerIn: parent
        name: "desktopcomputer"
        size: 0.8 * macIcon.size
        color: macIcon.color
    }
}
