import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// Why an action the user just took came to nothing, told beside the control
// that took it: the warning symbol and the sentence, wrapped to the width it
// is given. The sentence can be selected and copied (it may hold a web
// address to visit by hand), and is plain text.
RowLayout {
    id: note

    property alias text: sentence.text

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: "exclamationmark.circle"
        size: VemoTextStyle.caption
        color: VemoTheme.secondary
    }
    TextEdit {
        id: sentence
        objectName: "issueText"
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        activeFocusOnTab: false
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        font.pixelSize: VemoTextStyle.caption
        color: VemoTheme.ink
        selectionColor: VemoTheme.accent
        selectedTextColor: VemoTheme.canvas
        Accessible.ignored: true
    }
}
