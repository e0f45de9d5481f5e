import QtQuick
import Halvorine.Shared

// The approval question's content: title, message naming the device, and the
// two answers. RegistrationApprovalAlert puts it in a window of its own; the
// gallery draws it alone. Escape cancels.
Item {
    id: panel
    // The device's registered name; plain text.
    property string name
    readonly property string title: L("Pair this iPhone again?")
    signal cancelled
    signal allowed

    focus: true
    Keys.onEscapePressed: panel.cancelled()

    Rectangle {
        anchors.fill: parent
        color: VemoTheme.canvas
    }

    implicitWidth: 340
    // Positioners, not layouts: a wrapped text's height arrives after the
    // first layout pass, and a layout would keep the height it had.
    implicitHeight: column.implicitHeight + 2 * 20

    Column {
        id: column
        x: 20
        y: 20
        width: panel.width - 40
        spacing: 10

        Text {
            objectName: "title"
            width: parent.width
            text: panel.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.bold: true
            color: VemoTheme.ink
        }
        Text {
            objectName: "message"
            width: parent.width
            text: L("The previous pairing key for “%@” could not be verified. Allow this only if you scanned the QR code on that iPhone. Its pairing key will be replaced, and its control or view-only role will stay the same.", [panel.name])
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            lineHeight: 1.15
            color: VemoTheme.ink
        }
        Row {
            anchors.right: parent.right
            topPadding: 8
            spacing: 8
            VemoButton {
                objectName: "cancel"
                compact: true
                text: L("Cancel")
                onClicked: panel.cancelled()
            }
            // Not the default button: it replaces the device's key, so
            // Return presses it only once the user has moved the focus to
            // it (each question starts with no answer focused).
            VemoButton {
                objectName: "allow"
                compact: true
                text: L("Allow Pairing Again")
                onClicked: panel.allowed()
            }
        }
    }
}
