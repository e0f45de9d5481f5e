import QtQuick
import Halvorine.Shared

// A numbered instruction: the number in a small circle (not read out), then
// the title over its detail.
Row {
    id: step

    property int number
    property string title
    property string detail

    spacing: 10

    Rectangle {
        width: 20
        height: 20
        radius: 10
        color: VemoTheme.panel
        Accessible.ignored: true

        Text {
            anchors.centerIn: parent
            text: String(step.number)
            color: VemoTheme.secondary
            font.pixelSize: VemoTextStyle.caption
            font.weight: Font.Medium
            textFormat: Text.PlainText
            Accessible.ignored: true
        }
    }

    Column {
        width: step.width - 20 - step.spacing
        spacing: 3

        Text {
            width: parent.width
            text: step.title
            color: VemoTheme.ink
            font.pixelSize: VemoTextStyle.caption
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        VemoCaption {
            width: parent.width
            text: step.detail
        }
    }
}
