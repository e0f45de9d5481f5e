import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// One system permission: what it is, whether it is allowed, and a way into
// the system's settings for it (offered in both states).
RowLayout {
    id: row

    property string title
    property string symbol
    property bool allowed

    signal openSettings()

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
        readonly property string text: row.allowed ? L("Allowed") : L("Permission Required")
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
        text: L("Settings…")
        onClicked: row.openSettings()
    }
}
