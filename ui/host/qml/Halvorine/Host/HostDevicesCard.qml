import QtQuick
import QtQuick.Controls
import Halvorine.Shared
import Halvorine.Host

// The paired iPhones in pairing order, each with its role, whether it is
// connected now, and a menu to make it the control device, rename or unpair
// it. The card keeps no state: renaming and unpairing go through the main
// window's `view`, which its sheet and alert follow.
VemoCard {
    id: card

    required property HostController host
    required property HostViewState view

    readonly property int deviceCount: rows.count

    // The same in both states: the header over a body at least 216 high,
    // taller when the window gives the card more room.
    implicitHeight: header.height + content.spacing + 216 + 2 * padding
    readonly property real bodyHeight: Math.max(216, height - header.height - content.spacing - 2 * padding)

    Column {
        id: content
        width: parent.width
        spacing: 14

        Item {
            id: header
            width: parent.width
            // One headline's line, whatever the font's spacing: Hangul's
            // family sets lines further apart, and the card must keep the
            // height that ends the left column level with the pairing card.
            height: Math.ceil(VemoTextStyle.headline * 1.3)

            Text {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                text: L("Paired iPhones")
                color: VemoTheme.ink
                font.pixelSize: VemoTextStyle.headline
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
            }

            Row {
                id: count
                objectName: "count"
                // Nothing to count before the devices are read.
                visible: card.host.hasRegistration
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: L("%ld paired iPhones", [card.deviceCount])

                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "link"
                    size: VemoTextStyle.callout
                    color: VemoTheme.secondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: String(card.deviceCount)
                    color: VemoTheme.secondary
                    font.pixelSize: VemoTextStyle.callout
                    textFormat: Text.PlainText
                    Accessible.ignored: true
                }
            }
        }

        // Four rows fill the smallest list exactly (4 × 48 + 3 × 8); later
        // ones are reached by scrolling, so the card never grows for them.
        ListView {
            id: list
            objectName: "deviceList"
            width: parent.width
            height: card.bodyHeight
            visible: card.deviceCount > 0
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            ScrollBar.vertical: ScrollBar {
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            model: DeviceListModel {
                id: rows
                devices: card.host.devices
            }
            delegate: HostDeviceRow {
                width: ListView.view.width
                host: card.host
                view: card.view
            }
            // Tab reaches the rows below the fourth, and shows them.
            VemoFocusInView {
                view: list
            }
        }

        Text {
            objectName: "emptyText"
            width: parent.width
            height: card.bodyHeight
            visible: card.deviceCount === 0
            // None paired yet, still being read, or unreadable and why: the
            // three ask different things of the user.
            text: card.host.hasRegistration ? L("The first iPhone you pair becomes the control device.")
                  : card.host.registrationProblem.length > 0
                    ? L("Cannot read the paired iPhones.") + " " + card.host.registrationProblem
                    : L("Reading the paired iPhones…")
            color: VemoTheme.secondary
            font.pixelSize: VemoTextStyle.callout
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignTop
            textFormat: Text.PlainText
        }
    }
}
