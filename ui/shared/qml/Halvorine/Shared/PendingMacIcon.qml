import QtQuick
import Halvorine.Shared

// Stands in for the brand's computer icon until it lands.
Item {
    property real size: 116
    implicitWidth: size
    implicitHeight: size
    SymbolIcon {
        anchors.centerIn: parent
        name: "desktopcomputer"
        size: parent.size * 0.8
    }
}
