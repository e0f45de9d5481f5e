import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A menu item with one of the product's symbols before its text. The text is
// drawn as plain text, so an "&" in it is shown, never taken as a mnemonic.
// Its colours are the theme's own, highlighted or not: a style's highlight
// may be the text's colour in one of the schemes.
MenuItem {
    id: item

    property string symbol

    readonly property color foreground: enabled ? VemoTheme.ink : VemoTheme.faded

    contentItem: Row {
        spacing: 8
        leftPadding: 4

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: item.symbol
            color: item.foreground
        }
        Text {
            id: label
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: item.foreground
            font.pixelSize: VemoTextStyle.body
            textFormat: Text.PlainText
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 36
        x: 1
        y: 1
        width: item.width - 2
        height: item.height - 2
        radius: 4
        color: item.highlighted || item.down ? VemoTheme.selectionSurface : "transparent"
    }
}
