import QtQuick
import Halvorine.Shared

// One status row of a wizard page: its title with a state on the right and
// a detail line, between two hairlines. `status` replaces the permission
// state when given. Where the system has no page to grant the permission on
// (X11), a missing one is something the display does not offer, and the
// card says so in the settings sheet's words.
Item {
    id: card
    property string title
    property bool allowed
    property bool settingsPage
    property string detail
    property string status

    readonly property string stateText: status.length > 0 ? status
                                        : allowed ? L("Allowed")
                                        : settingsPage ? L("Permission Needed") : L("Not Available")

    implicitHeight: column.implicitHeight + 36

    Rectangle {
        width: card.width
        height: 0.5
        color: VemoTheme.rim
    }
    Column {
        id: column
        y: 18
        width: card.width
        spacing: 10
        Item {
            width: column.width
            height: Math.max(titleText.implicitHeight, stateLabel.implicitHeight)
            Text {
                id: titleText
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - stateLabel.implicitWidth - 8)
                text: card.title
                color: VemoTheme.ink
                font.pixelSize: 13
                font.weight: Font.Medium
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                id: stateLabel
                objectName: "cardState"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.stateText
                color: VemoTheme.secondary
                font.pixelSize: 12
                textFormat: Text.PlainText
            }
        }
        Text {
            width: column.width
            text: card.detail
            color: VemoTheme.secondary
            font.pixelSize: 12
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
    Rectangle {
        y: Math.floor(card.height - height)
        width: card.width
        height: 0.5
        color: VemoTheme.rim
    }
}
