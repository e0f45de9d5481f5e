import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared
import Halvorine.Host

// The computer's name and the controller's one-line status, a way into the
// settings, and Start/Pause.
VemoCard {
    id: card

    required property HostController host
    required property HostPresentation presentation

    implicitHeight: content.implicitHeight + 2 * padding

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            VemoMacIcon {
                Layout.alignment: Qt.AlignVCenter
                size: 28
            }

            // The name shrinks to 85 % of its size to fit its one line, and
            // only then is cut short.
            Item {
                id: nameBox
                // The room the status and the button leave.
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.preferredWidth: 0
                implicitHeight: name.implicitHeight

                Text {
                    id: name
                    objectName: "macName"
                    readonly property real fit: HostRules.nameScale(implicitWidth, nameBox.width)
                    anchors.verticalCenter: parent.verticalCenter
                    width: nameBox.width / fit
                    scale: fit
                    transformOrigin: Item.Left
                    text: card.host.name
                    color: VemoTheme.ink
                    font.pixelSize: VemoTextStyle.headline
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }

            Text {
                objectName: "status"
                Layout.alignment: Qt.AlignVCenter
                // 140 at most, unless the status's items need more to stay
                // whole on two lines.
                Layout.preferredWidth: Math.min(HostRules.statusWidth(card.host.status, font, 140), implicitWidth)
                Layout.minimumWidth: Layout.preferredWidth
                // Broken between the status's items only, never inside one.
                text: HostRules.statusLines(card.host.status, font, 140)
                color: VemoTheme.secondary
                font.pixelSize: VemoTextStyle.caption2
                // Two lines within the settings button's 28 points, so a
                // second line does not make the card taller; Hangul's
                // family sets its lines far apart.
                lineHeightMode: Text.FixedHeight
                lineHeight: 12.5
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }

            Button {
                id: settingsButton
                objectName: "statusSettingsButton"
                implicitWidth: 28
                implicitHeight: 28
                padding: 0
                flat: true
                Accessible.name: L("Computer Settings")
                background: Item {}
                VemoFocusRing {}
                VemoToolTip {
                    objectName: "toolTip"
                    visible: settingsButton.hovered
                    text: settingsButton.Accessible.name
                }
                contentItem: SymbolIcon {
                    name: "slider.horizontal.3"
                    size: 16
                    color: VemoTheme.secondary
                }
                onClicked: card.presentation.settings = true
            }
        }

        VemoButton {
            objectName: "startPauseButton"
            Layout.fillWidth: true
            prominent: true
            compact: true
            text: HostRules.startPauseTitle(card.host.busy, card.host.running)
            trailingSymbol: HostRules.startPauseSymbol(card.host.running)
            enabled: !card.host.busy
            // The controller's state when pressed decides, as the tray's
            // item does.
            onClicked: card.host.running ? card.host.stop() : card.host.start()
        }
    }
}
