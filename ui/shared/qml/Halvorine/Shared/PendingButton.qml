import QtQuick
import QtQuick.Templates as T
import Halvorine.Shared

// Stands in for the shared capsule button until it lands.
T.Button {
    id: control
    property bool prominent: false
    property bool compact: false
    property string trailingSymbol
    property bool reduceMotion: false
    leftPadding: 14
    rightPadding: 14
    implicitWidth: leftPadding + rightPadding + implicitContentWidth
    implicitHeight: 30
    font.pixelSize: 11
    font.weight: Font.DemiBold
    background: Rectangle {
        radius: height / 2
        color: control.prominent ? VemoTheme.ink : VemoTheme.panel
        border.width: control.prominent ? 0 : 1
        border.color: VemoTheme.rim
    }
    contentItem: Row {
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.prominent ? VemoTheme.canvas : VemoTheme.ink
            textFormat: Text.PlainText
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.trailingSymbol.length > 0
            name: control.trailingSymbol
            size: 12
            color: control.prominent ? VemoTheme.canvas : VemoTheme.ink
        }
    }
}
