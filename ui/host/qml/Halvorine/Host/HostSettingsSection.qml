import QtQuick
import Halvorine.Shared

// One section of the settings sheet: a divider (none before the first), the
// title as a heading, then the content, each item as wide as the section.
// Hidden, it takes its divider along.
//
// Positioners, not layouts: wrapped captions settle their height after their
// width, and a column follows every such change.
Column {
    id: section

    property string title
    property bool first: false
    default property alias content: body.data

    spacing: 24

    Rectangle {
        objectName: "divider"
        width: section.width
        height: 1
        visible: !section.first
        color: VemoTheme.rim
    }

    Column {
        id: body
        width: section.width
        spacing: 12

        Text {
            objectName: "sectionTitle"
            text: section.title
            color: VemoTheme.ink
            font.pixelSize: VemoTextStyle.headline
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
}
