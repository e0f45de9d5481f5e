import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// One system permission: what it is, whether it is allowed, and a way into
// the system's settings for it (offered in both states) where the system
// has such a page. Where it has none (X11) there is nothing to grant: a
// missing permission is something the display does not offer, and the row
// says what that is instead.
Column {
    id: row

    property string title
    property string symbol
    property bool allowed
    property bool settingsPage
    // Why the permission is missing where there is no page to fix it.
    property string missingNote

    signal openSettings()

    spacing: 2

    RowLayout {
        width: row.width
        spacing: 12

        RowLayout {
            spacing: 6
            SymbolIcon {
                name: row.symbol
                size: VemoTextStyle.subheadline
            }
            Text {
                text: row.title
                color: VemoTheme.ink
                font.pixelSize: VemoTextStyle.subheadline
                font.weight: Font.Medium
                textFormat: Text.PlainText
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
            implicitHeight: 32
        }

        RowLayout {
            objectName: "state"
            spacing: 4
            readonly property string symbol: row.allowed ? "checkmark.circle" : "exclamationmark.circle"
            readonly property string text: row.allowed ? L("Allowed")
                                                        : row.settingsPage ? L("Permission Needed") : L("Not Available")
            SymbolIcon {
                name: parent.symbol
                size: VemoTextStyle.caption
                color: VemoTheme.secondary
            }
            Text {
                text: parent.text
                color: VemoTheme.secondary
                font.pixelSize: VemoTextStyle.caption
                textFormat: Text.PlainText
            }
        }

        HostSmallButton {
            objectName: "settingsButton"
            visible: row.settingsPage
            text: L("Settings…")
            onClicked: row.openSettings()
        }
    }

    VemoCaption {
        objectName: "missingNote"
        width: row.width
        visible: !row.allowed && !row.settingsPage
        text: row.missingNote
        bottomPadding: 6
    }
}
