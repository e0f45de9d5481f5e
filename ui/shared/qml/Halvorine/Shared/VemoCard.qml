import QtQuick
import Halvorine.Shared

// Groups content on a window: 22 of padding, a panel-filled rounded
// rectangle with continuous corners, and over it a 1-wide rim centred on its
// outline (half of it outside the fill).
Item {
    id: card
    default property alias content: holder.data
    property real padding: 22
    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    ContinuousRectangle {
        anchors.fill: parent
        radius: 24
        color: VemoTheme.panel
    }
    Item {
        id: holder
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
    ContinuousRectangle {
        anchors.fill: parent
        anchors.margins: -1
        inset: 1
        radius: 24
        strokeColor: VemoTheme.rim
        strokeWidth: 1
    }
}
