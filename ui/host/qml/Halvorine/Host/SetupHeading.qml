import QtQuick
import Halvorine.Shared

// A wizard page's title and, when given, its detail line.
Column {
    id: heading
    property string title
    property string detail

    spacing: 9
    bottomPadding: 8

    Text {
        width: heading.width
        text: heading.title
        color: VemoTheme.ink
        font.pixelSize: 22
        font.weight: Font.DemiBold
        font.letterSpacing: -0.4
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: heading.width
        visible: heading.detail.length > 0
        text: heading.detail
        color: VemoTheme.secondary
        font.pixelSize: 13
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
