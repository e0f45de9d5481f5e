import QtQuick
import Halvorine.Host
import Halvorine.Shared

// Step four: the host gets ready and the phone pairs.
Column {
    id: page
    required property HostController host
    required property HostSetupProgress setup
    required property HostSetupFlow flow

    readonly property int section: flow.connectionSection
    // The countdown's clock, moved on every second while a code shows.
    property date now: new Date()

    spacing: 18

    Timer {
        interval: 1000
        repeat: true
        running: page.section === HostSetupFlow.QrCode
        triggeredOnStart: true
        onTriggered: page.now = new Date()
    }

    SetupHeading {
        width: page.width
        title: L("Connect Your iPhone")
        detail: L("Connect both devices to the same network.")
    }

    Item {
        objectName: "loading"
        visible: page.section === HostSetupFlow.Loading
        width: page.width
        height: Math.max(180, loadingRow.implicitHeight)
        Row {
            id: loadingRow
            anchors.centerIn: parent
            spacing: 12
            VemoSpinner {
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L("Getting ready…")
                color: VemoTheme.ink
                font.pixelSize: VemoTextStyle.callout
                textFormat: Text.PlainText
            }
        }
    }

    Row {
        objectName: "qrCode"
        visible: page.section === HostSetupFlow.QrCode
        width: page.width
        spacing: 22
        QRBadge {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            width: 190
            height: 190
            value: page.host.inviteLink
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: page.width - badge.width - 22
            spacing: 12
            Text {
                width: parent.width
                text: L("Halvorine → Pair a Mac")
                color: VemoTheme.ink
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            SetupHint {
                width: parent.width
                text: L("On iPhone, choose Pair a Mac, allow Camera and Local Network access, scan the QR, and tap Pair & Connect.")
            }
            Text {
                objectName: "countdown"
                width: parent.width
                text: HostRules.countdownText(page.host.inviteExpiresAt, page.now)
                color: VemoTheme.secondary
                font.pixelSize: VemoTextStyle.caption
                textFormat: Text.PlainText
            }
            SetupActionButton {
                objectName: "copyLink"
                text: page.flow.copied ? L("Copied") : L("Copy Link")
                Accessible.name: L("Copy pairing link")
                onClicked: page.flow.copied = HostRules.copyToClipboard(page.host.inviteLink)
            }
        }
    }

    SetupPermissionCard {
        objectName: "paired"
        visible: page.section === HostSetupFlow.Paired
        width: page.width
        title: L("iPhone Paired")
        allowed: true
        detail: L("Tap this computer on your iPhone to connect.")
        status: L("Paired")
    }
    SetupActionButton {
        objectName: "pairAnother"
        visible: page.section === HostSetupFlow.Paired
        text: L("Pair Another iPhone")
        onClicked: page.flow.openPairing()
    }

    SetupActionButton {
        objectName: "openNewCode"
        visible: page.section === HostSetupFlow.NewCode
        text: L("Open New QR Code")
        onClicked: page.flow.openPairing()
    }
    SetupHint {
        objectName: "pairingMessage"
        visible: page.section === HostSetupFlow.NewCode && page.host.pairingMessage.length > 0
        width: page.width
        text: page.host.pairingMessage
    }
}
