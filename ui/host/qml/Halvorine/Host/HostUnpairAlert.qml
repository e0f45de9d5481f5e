import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared
import Halvorine.Host

// The question before a phone is unpaired. Unpair starts the removal and
// closes at once; the phone leaves the list when the controller publishes
// the new registration.
ColumnLayout {
    id: alert

    required property HostViewState view

    width: 340
    spacing: 12

    Text {
        Layout.fillWidth: true
        Layout.topMargin: 24
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        text: L("Unpair this iPhone?")
        color: VemoTheme.ink
        font.pixelSize: VemoTextStyle.headline
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
    }

    Text {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        text: L("This disconnects the iPhone and removes its access. If it is the control device, the next paired iPhone becomes the control device.")
        color: VemoTheme.ink
        font.pixelSize: VemoTextStyle.callout
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 24
        spacing: 10

        Item {
            Layout.fillWidth: true
        }
        VemoButton {
            objectName: "cancelButton"
            compact: true
            text: L("Cancel")
            onClicked: alert.view.endUnpair()
        }
        VemoButton {
            objectName: "unpairButton"
            compact: true
            prominent: true
            VemoKeys.isDefault: true
            text: L("Unpair")
            enabled: alert.view.canUnpair
            onClicked: alert.view.confirmUnpair()
        }
    }
}
