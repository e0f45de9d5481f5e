import QtQuick
import QtQuick.Controls
import Halvorine.Shared

// A menu item with one of the product's symbols before its text. The text is
// drawn as plain text, so an "&" in it is shown, never taken as a mnemonic.
MenuItem {
    id: item

    property string symbol

    contentItem: Row {
        spacing: 8
        leftPadding: 4

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: item.symbol
            color: VemoTheme.ink
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            color: VemoTheme.ink
            font.pixelSize: VemoTextStyle.body
            textFormat: Text.PlainText
        }
    }
}
