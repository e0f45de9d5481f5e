import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvorine.Shared
import Halvorine.Host

// The rename sheet's content: the name field over Cancel and Save. The field
// edits the main window's `deviceName`; Save, also Return in the field,
// hands it to the controller and closes the sheet whatever the outcome.
ColumnLayout {
    id: sheet

    required property HostViewState view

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
        Accessible.description: nameNote.text
    }

    // Why Save is off, when it is for the name as typed.
    VemoCaption {
        id: nameNote
        objectName: "nameNote"
        Layout.fillWidth: true
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        Layout.topMargin: -12
        visible: text.length > 0
        text: HostRules.renameNote(sheet.view.deviceName)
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
            onClicked: sheet.view.endRename()
        }
        VemoButton {
            objectName: "saveButton"
            compact: true
            prominent: true
            VemoKeys.isDefault: true
            text: L("Save")
            enabled: sheet.view.canSaveName
            onClicked: sheet.view.saveName()
        }
    }
}
