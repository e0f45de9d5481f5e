import QtQuick
import Halvorine.Shared

// Groups content on a window: 22 of padding, a panel-filled rounded
// rectangle, and a 1-wide rim centred on its outline (half of it outside).
Item {
    id: card
    default property alias content: holder.data
    property real padding: 22
    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Rectangle {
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
    Rectangle {
        anchors.fill: parent
        anchors.margins: -0.5
        radius: 24.5
        color: "transparent"
        border.color: VemoTheme.rim
        border.width: 1
    }
}
