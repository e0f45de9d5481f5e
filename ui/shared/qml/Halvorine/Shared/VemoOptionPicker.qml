import QtQuick
import Halvorine.Shared

// A row of capsule pills, one per option, that share the width they are
// given; the chosen one is filled. The caller owns the choice:
//
//     VemoOptionPicker {
//         title: L("Keep Computer Awake")
//         options: [{ label: L("Off"), value: "off" }, ...]
//         selection: host.powerPolicy                     // reads the source
//         onPicked: value => host.setPowerPolicy(value)   // writes it back
//     }
//
// A click sets `selection` without undoing the caller's binding (so the pill
// fills at once and the source takes over again when it changes), then
// emits `picked`, also for the pill that is already chosen. A setting binds
// the same way: `selection: store.value; onPicked: value => store.value =
// value` with a StoredSetting. `pending` puts a spinner on the pill of the
// value the caller is switching to.
Item {
    id: picker
    property string title
    property var options: []
    property var selection
    property var pending: undefined

    signal picked(var value)

    function choose(value) {
        ControlState.write(picker, "selection", value)
        picked(value)
    }

    readonly property real padding: 4
    readonly property real spacing: 3
    readonly property real widestPill: {
        let widest = 0
        for (let i = 0; i < pills.count; ++i) {
            const pill = pills.itemAt(i)
            if (pill)
                widest = Math.max(widest, pill.implicitWidth)
        }
        return widest
    }
    implicitWidth: 2 * padding + options.length * widestPill + Math.max(0, options.length - 1) * spacing
    implicitHeight: 2 * padding + (options.length > 0 ? 44 : 0)

    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(VemoTheme.rim.r, VemoTheme.rim.g, VemoTheme.rim.b, VemoTheme.rim.a * 0.6)
        border.width: 0.5
        border.color: VemoTheme.rim
    }

    Row {
        id: row
        x: picker.padding
        y: picker.padding
        width: picker.width - 2 * picker.padding
        height: picker.height - 2 * picker.padding
        spacing: picker.spacing

        Repeater {
            id: pills
            model: picker.options
            VemoPressFeedbackButton {
                id: pill
                required property var modelData
                readonly property bool chosen: picker.selection === modelData.value
                readonly property bool waiting: picker.pending !== undefined && picker.pending !== null
                                                && picker.pending === modelData.value
                width: (row.width - Math.max(0, pills.count - 1) * row.spacing) / Math.max(1, pills.count)
                height: row.height
                leftPadding: 8
                rightPadding: 8
                readonly property real spinnerSpace: waiting ? spinner.implicitWidth + 6 : 0
                implicitWidth: leftPadding + rightPadding + spinnerSpace + labelText.implicitWidth
                implicitHeight: Math.max(44, labelText.implicitHeight)
                onClicked: picker.choose(modelData.value)

                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.selectable: chosen
                Accessible.selected: chosen

                background: Rectangle {
                    radius: height / 2
                    color: pill.chosen ? VemoTheme.selectionSurface : "transparent"
                    border.width: 1
                    border.color: pill.chosen ? VemoTheme.selectionRim : "transparent"
                }
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        VemoSpinner {
                            id: spinner
                            objectName: "spinner"
                            visible: pill.waiting
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: labelText
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, pill.availableWidth - pill.spinnerSpace)
                            text: pill.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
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
