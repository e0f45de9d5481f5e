import QtQuick
import QtQuick.Controls
import Halvorine.Shared
import Halvorine.Host

// "Connect Your iPhone": the open invitation as a QR code with its countdown
// and a copyable link, or a prompt to open one. Everything shown comes from
// the controller; the only state written is the main window's `copied`. The
// link is shown and copied, never logged. Laid out with anchors and
// positioners: a wrapped text's height arrives after the first layout pass,
// which Qt 6.4's layouts keep.
VemoCard {
    id: card

    required property HostController host
    required property HostViewState view

    readonly property int body: HostRules.pairingBody(host.inviteLink, host.running)
    readonly property bool canOpen: HostRules.pairingCanOpen(host.running, host.busy)

    Item {
        id: content
        anchors.fill: parent

        Item {
            id: header
            width: parent.width
            height: Math.max(title.implicitHeight, headerOpen.implicitHeight)

            Text {
                id: title
                anchors.left: parent.left
                anchors.right: headerOpen.left
                anchors.verticalCenter: parent.verticalCenter
                text: L("Connect Your iPhone")
                color: VemoTheme.ink
                font.pixelSize: VemoTextStyle.headline
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
            }

            Button {
                id: headerOpen
                objectName: "headerOpenButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 28
                implicitHeight: 28
                padding: 0
                flat: true
                enabled: card.canOpen
                Accessible.name: L("Open Pairing QR")
                background: Item {}
                VemoFocusRing {}
                VemoToolTip {
                    objectName: "toolTip"
                    visible: headerOpen.hovered
                    text: headerOpen.Accessible.name
                }
                contentItem: SymbolIcon {
                    name: "qrcode"
                    size: 16
                    color: VemoTheme.secondary
                    opacity: headerOpen.enabled ? 1 : 0.4
                }
                // Also while an invitation is shown: the controller replaces
                // it with a new one.
                onClicked: card.host.openPairing()
            }
        }

        // The invitation: code, instruction and countdown from the top, the
        // close button at the bottom.
        Item {
            objectName: "invitationBody"
            visible: card.body === HostRules.Invitation
            anchors.top: header.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width

            Column {
                width: parent.width
                spacing: 12

                QRBadge {
                    objectName: "badge"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 176
                    height: 176
                    value: card.body === HostRules.Invitation ? card.host.inviteLink : ""
                }

                Text {
                    objectName: "instruction"
                    width: parent.width
                    text: L("Tap Pair a Mac on your iPhone to scan the QR code.")
                    color: VemoTheme.secondary
                    font.pixelSize: VemoTextStyle.callout
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                Item {
                    objectName: "countdownRow"
                    width: parent.width
                    height: Math.max(countdown.implicitHeight, copy.implicitHeight)

                    Text {
                        id: countdown
                        objectName: "countdown"
                        anchors.left: parent.left
                        anchors.right: copy.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        // Only this text is redrawn every second.
                        property date now: new Date()
                        text: HostRules.countdownText(card.host.inviteExpiresAt, now)
                        color: VemoTheme.secondary
                        font.pixelSize: VemoTextStyle.caption
                        elide: Text.ElideRight
                        textFormat: Text.PlainText

                        Timer {
                            interval: 1000
                            repeat: true
                            running: card.body === HostRules.Invitation
                            triggeredOnStart: true
                            onTriggered: countdown.now = new Date()
                        }
                    }

                    Button {
                        id: copy
                        objectName: "copyButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        padding: 0
                        text: card.view.copied ? L("Copied") : L("Copy Link")
                        Accessible.name: L("Copy pairing link")
                        background: Item {}
                        contentItem: Text {
                            text: copy.text
                            color: copy.down ? VemoTheme.secondary : VemoTheme.ink
                            font.pixelSize: VemoTextStyle.caption
                            textFormat: Text.PlainText
                        }
                        onClicked: card.view.copied = HostRules.copyToClipboard(card.host.inviteLink)
                        VemoFocusRing {}
                    }
                }
            }

            VemoButton {
                objectName: "closeButton"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                compact: true
                text: L("Close QR Code")
                onClicked: card.host.closePairing()
            }
        }

        // No invitation, or none whose link could be made: the symbol in the
        // middle of the room above, the button and its status line at the
        // bottom.
        Item {
            objectName: "promptBody"
            visible: card.body !== HostRules.Invitation
            anchors.top: header.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width

            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(0, (actions.y - height) / 2)
                name: "qrcode.viewfinder"
                size: 64
                color: VemoTheme.ink
            }

            Column {
                id: actions
                anchors.bottom: parent.bottom
                width: parent.width
                spacing: 12

                VemoButton {
                    objectName: "openButton"
                    width: parent.width
                    prominent: true
                    compact: true
                    text: L("Open Pairing QR")
                    trailingSymbol: "arrow.right"
                    enabled: card.canOpen
                    onClicked: card.host.openPairing()
                }

                Text {
                    objectName: "statusLine"
                    width: parent.width
                    text: HostRules.pairingStatusLine(card.host.running, card.host.pairingMessage)
                    color: VemoTheme.secondary
                    font.pixelSize: VemoTextStyle.caption
                    // Paused, the line may be cut short; the controller's
                    // messages are always shown whole.
                    wrapMode: card.host.running ? Text.Wrap : Text.NoWrap
                    elide: card.host.running ? Text.ElideNone : Text.ElideRight
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
