import QtQuick
import Halvorine.Shared

// Automatic, Light or Dark: a row of labelled pills, or with `iconOnly` a
// row of bare symbols whose chosen one sits in a filled circle (`compact`
// makes those symbols larger in a taller capsule).
//
// The choice lives in `setting`, any object with a read/write `value`; by
// default the stored "vemoAppearance", so every window follows it. A click
// writes the choice there (also the one already chosen, which repairs a
// stored text that is none of the three) and emits `picked`. To keep the
// choice elsewhere, set `setting: null`, bind `selection` and handle
// `picked`, as with VemoOptionPicker.
Item {
    id: picker
    property bool iconOnly: false
    property bool compact: false
    property QtObject setting: StoredSetting {
        key: "vemoAppearance"
        fallback: "automatic"
    }
    property var selection: setting ? setting.value : undefined

    signal picked(string value)

    function choose(value) {
        if (setting)
            setting.value = value
        ControlState.write(picker, "selection", value)
        picked(value)
    }

    VemoAppearanceLayout {
        id: layout
        iconOnly: picker.iconOnly
        compact: picker.compact
    }

    readonly property real widestChoice: {
        let widest = 0
        for (let i = 0; i < choices.count; ++i) {
            const choice = choices.itemAt(i)
            if (choice)
                widest = Math.max(widest, choice.implicitWidth)
        }
        return widest
    }
    implicitWidth: 2 * layout.padding + 3 * widestChoice + 2 * layout.spacing
    implicitHeight: 2 * layout.padding + layout.choiceMinimumHeight

    Accessible.role: Accessible.Grouping
    Accessible.name: L("Appearance")

    Rectangle {
        x: layout.capsuleInset
        width: parent.width - 2 * layout.capsuleInset
        height: layout.capsuleHeight > 0 ? layout.capsuleHeight : parent.height
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: Qt.rgba(VemoTheme.rim.r, VemoTheme.rim.g, VemoTheme.rim.b, VemoTheme.rim.a * 0.6)
        border.width: 0.5
        border.color: VemoTheme.rim
    }

    Row {
        id: row
        x: layout.padding
        y: layout.padding
        width: picker.width - 2 * layout.padding
        height: picker.height - 2 * layout.padding
        spacing: layout.spacing

        Repeater {
            id: choices
            model: layout.choices
            VemoPressFeedbackButton {
                id: choice
                required property var modelData
                readonly property bool chosen: picker.selection === modelData.value
                width: (row.width - 2 * row.spacing) / 3
                height: row.height
                leftPadding: picker.iconOnly ? 0 : 10
                rightPadding: leftPadding
                implicitWidth: picker.iconOnly ? layout.choiceMinimumWidth
                                               : leftPadding + rightPadding + label.implicitWidth
                implicitHeight: layout.choiceMinimumHeight
                onClicked: picker.choose(modelData.value)

                Accessible.role: Accessible.Button
                Accessible.name: L(modelData.title)
                Accessible.selectable: chosen
                Accessible.selected: chosen

                // The labelled pill fills the choice; the symbol's circle
                // is smaller than the 44-point square that takes the click.
                background: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: picker.iconOnly ? layout.symbolFrame : parent.width
                        height: picker.iconOnly ? layout.symbolFrame : parent.height
                        radius: height / 2
                        color: choice.chosen ? VemoTheme.selectionSurface : "transparent"
                        border.width: 1
                        border.color: choice.chosen ? VemoTheme.selectionRim : "transparent"
                    }
                }
                contentItem: Item {
                    Row {
                        id: label
                        anchors.centerIn: parent
                        spacing: 5
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: choice.modelData.symbol
                            size: picker.iconOnly ? layout.symbolSize : 12
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !picker.iconOnly
                            text: L(choice.modelData.title)
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            color: VemoTheme.ink
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
