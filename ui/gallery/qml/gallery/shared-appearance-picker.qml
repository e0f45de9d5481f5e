import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The appearance picker bound to the stored setting: the labelled pills of
// the setup wizard, and the bare symbols of the main window, also compact.
Rectangle {
    property var variants: ["labelled", "symbols"]
    property string variant: "labelled"
    width: 380
    height: 150
    color: VemoTheme.canvas

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        VemoAppearancePicker {
            visible: variant === "labelled"
            Layout.fillWidth: true
        }
        RowLayout {
            visible: variant === "symbols"
            spacing: 24
            VemoAppearancePicker {
                iconOnly: true
            }
            VemoAppearancePicker {
                iconOnly: true
                compact: true
            }
        }
    }
}
