import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared
import Halvorine.Host

// "Connect Your iPhone": the open invitation as a QR code with its countdown
// and a copyable link, or a prompt to open one. Everything shown comes from
// the controller; the only state written is the main window's `copied`. The
// link is shown and copied, never logged.
VemoCard {
    id: card

    required property HostController host
    required property HostViewState view

    readonly property int body: HostRules.pairingBody(host.inviteLink, host.running)
    readonly property bool canOpen: HostRules.pairingCanOpen(host.running, host.busy)

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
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
                implicitWidth: 28
                implicitHeight: 28
                padding: 0
                flat: true
                enabled: card.canOpen
                Accessible.name: L("Open Pairing QR")
                ToolTip.visible: hovered
                ToolTip.text: L("Open Pairing QR")
                ToolTip.delay: 800
                background: Item {}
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

        // The invitation.
        ColumnLayout {
            objectName: "invitationBody"
            visible: card.body === HostRules.Invitation
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            QRBadge {
                objectName: "badge"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 176
                Layout.preferredHeight: 176
                value: card.body === HostRules.Invitation ? card.host.inviteLink : ""
            }

            Text {
                Layout.fillWidth: true
                text: L("Tap Pair a Mac on your iPhone to scan the QR code.")
                color: VemoTheme.secondary
                font.pixelSize: VemoTextStyle.callout
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            RowLayout {
                Layout.fillWidth: true

                Text {
                    id: countdown
                    objectName: "countdown"
                    Layout.fillWidth: true
                    // Only this text is redrawn every second.
                    property date now: new Date()
                    text: HostRules.countdownText(card.host.inviteExpiresAt, now)
                    color: VemoTheme.secondary
                    font.pixelSize: VemoTextStyle.caption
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
                }
            }

            Item {
                Layout.fillHeight: true
            }

            VemoButton {
                objectName: "closeButton"
                Layout.alignment: Qt.AlignHCenter
                compact: true
                text: L("Close QR Code")
                onClicked: card.host.closePairing()
            }
        }

        // No invitation, or none whose link could be made.
        ColumnLayout {
            objectName: "promptBody"
            visible: card.body !== HostRules.Invitation
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            Item {
                Layout.fillHeight: true
            }

            Item {
                Layout.fillWidth: true
                Layout.minimumHeight: 120
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "qrcode.viewfinder"
                    size: 64
                    color: VemoTheme.ink
                }
            }

            Item {
                Layout.fillHeight: true
            }

            VemoButton {
                objectName: "openButton"
                Layout.fillWidth: true
                prominent: true
                compact: true
                text: L("Open Pairing QR")
                trailingSymbol: "arrow.right"
                enabled: card.canOpen
                onClicked: card.host.openPairing()
            }

            Text {
                objectName: "statusLine"
                Layout.fillWidth: true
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
