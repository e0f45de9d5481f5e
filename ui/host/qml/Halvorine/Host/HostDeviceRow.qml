import QtQuick
import QtQuick.Controls
import Halvorine.Shared
import Halvorine.Host

// One paired iPhone in the device list, a delegate of its DeviceListModel:
// the row stays the same object while its device is listed, so its menu
// stays open across the controller's updates.
Item {
    id: row

    required property HostController host
    required property HostViewState view
    required property string deviceId
    required property string name
    required property bool isController
    required property bool connected

    implicitHeight: 48

    SymbolIcon {
        id: icon
        width: 28
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        name: "iphone"
        size: 24
    }

    Column {
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            objectName: "name"
            width: parent.width
            text: row.name
            color: VemoTheme.ink
            font.pixelSize: VemoTextStyle.callout
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
        Text {
            objectName: "role"
            width: parent.width
            text: HostRules.deviceRoleLine(row.isController)
            color: VemoTheme.secondary
            font.pixelSize: VemoTextStyle.caption
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        // Connected now: a dot and the word, so the state reads without
        // knowing what a dot means.
        Row {
            objectName: "connectedState"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.connected
            spacing: 5
            Accessible.role: Accessible.Indicator
            Accessible.name: L("Connected")

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: VemoTheme.ink
            }
            Text {
                objectName: "connectedLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: L("Connected")
                color: VemoTheme.secondary
                font.pixelSize: VemoTextStyle.caption
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
        }

        Button {
            id: menuButton
            objectName: "menuButton"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 26
            implicitHeight: 32
            padding: 0
            flat: true
            enabled: !row.host.busy
            Accessible.name: L("Manage %@", [row.name])
            contentItem: SymbolIcon {
                name: "ellipsis"
                size: 13
                color: VemoTheme.ink
                opacity: menuButton.enabled ? 1 : 0.4
            }
            background: null
            onClicked: menu.open()

            // Inside the button: the list clips at the button's right edge.
            VemoFocusRing {
                inset: 0
            }

            VemoMenu {
                id: menu
                objectName: "menu"
                y: menuButton.height
                // Whether the menu was opened from the keyboard: then the
                // button it came from shows its ring again when it closes.
                property bool fromKeyboard: false

                // Each opening starts with nothing highlighted: Return must
                // not pick the item the pointer rested on last time.
                onAboutToShow: {
                    currentIndex = -1
                    fromKeyboard = menuButton.visualFocus
                }
                // The focus goes back to the button, not to the window's
                // first control, whatever was chosen: the next Tab goes on
                // from this row, and after the rename or unpair sheet the
                // window's focus is still here.
                onClosed: menuButton.forceActiveFocus(fromKeyboard ? Qt.TabFocusReason : Qt.MouseFocusReason)

                HostMenuItem {
                    objectName: "setAsControl"
                    symbol: "keyboard"
                    text: L("Set as Control Device")
                    // A device that is the controller has no such item;
                    // disabled as well, keys skip it while it is hidden.
                    visible: !row.isController
                    enabled: !row.isController
                    height: visible ? implicitHeight : 0
                    onTriggered: row.host.designateHost(row.deviceId)
                }
                HostMenuItem {
                    objectName: "rename"
                    symbol: "pencil"
                    text: L("Rename")
                    onTriggered: row.view.beginRename(row.deviceId, row.name)
                }
                MenuSeparator {
                    objectName: "separator"
                    contentItem: Rectangle {
                        implicitWidth: 188
                        implicitHeight: 1
                        color: VemoTheme.faded
                    }
                }
                HostMenuItem {
                    objectName: "unpair"
                    symbol: "minus.circle"
                    text: L("Unpair")
                    onTriggered: row.view.beginUnpair(row.deviceId)
                }
            }
        }
    }
}
