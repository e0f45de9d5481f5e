import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared
import Halvorine.Host

// The rename sheet's content: the name field over Cancel and Save. The field
// edits the main window's `deviceName`; Save hands it to the controller as
// typed (the registry trims it) and closes the sheet whatever the outcome.
// Save waits while the controller is busy, since the controller would drop
// the name then.
ColumnLayout {
    id: sheet

    required property var host
    required property var view

    readonly property bool canSave: HostRules.renameAllowed(view.deviceName) && !host.busy

    function save() {
        if (!canSave || view.renaming === null)
            return
        host.rename(view.renaming.id, view.deviceName)
        view.renaming = null
    }

    function cancel() {
        view.renaming = null
    }

    width: 340
    spacing: 20

    Text {
        Layout.topMargin: 28
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        text: L("iPhone Name")
        color: VemoTheme.ink
        font.pixelSize: VemoTextStyle.headline
        font.weight: Font.DemiBold
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
    }

    TextField {
        id: field
        objectName: "nameField"
        Layout.fillWidth: true
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        placeholderText: L("Name")
        text: sheet.view.deviceName
        focus: true
        selectByMouse: true
        font.pixelSize: VemoTextStyle.body
        color: VemoTheme.ink
        placeholderTextColor: VemoTheme.secondary
        background: Rectangle {
            implicitHeight: 28
            radius: 6
            color: VemoTheme.panel
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? VemoTheme.accent : VemoTheme.rim
        }
        onTextEdited: sheet.view.deviceName = text
        Keys.onReturnPressed: sheet.save()
        Keys.onEnterPressed: sheet.save()
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        Layout.bottomMargin: 28
        spacing: 10

        Item {
            Layout.fillWidth: true
        }
        VemoButton {
            objectName: "cancelButton"
            compact: true
            text: L("Cancel")
            onClicked: sheet.cancel()
        }
        VemoButton {
            objectName: "saveButton"
            compact: true
            prominent: true
            text: L("Save")
            enabled: sheet.canSave
            onClicked: sheet.save()
        }
    }
}
