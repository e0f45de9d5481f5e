import QtQuick
import Halvorine.Shared

// One of the product's symbols by name, tinted; an unknown name draws
// nothing. `size` is the product's point size of the symbol.
Item {
    id: icon
    property string name
    property real size: 13
    property color color: VemoTheme.ink

    readonly property string glyph: Symbols.glyph(name)
    implicitWidth: Symbols.pixelSize(size)
    implicitHeight: Symbols.pixelSize(size)

    Text {
        anchors.centerIn: parent
        visible: icon.glyph.length > 0
        text: icon.glyph
        color: icon.color
        font.family: Symbols.family
        font.pixelSize: Symbols.pixelSize(icon.size)
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
}
