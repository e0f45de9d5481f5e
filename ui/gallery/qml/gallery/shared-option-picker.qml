import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The capsule option picker: at rest, switching to a pending value, and
// disabled while a change is under way.
Rectangle {
    property var variants: ["normal", "pending", "disabled"]
    property string variant: "normal"
    width: 420
    height: 180
    color: VemoTheme.canvas

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        VemoOptionPicker {
            Layout.fillWidth: true
            title: L("Keep Computer Awake")
            options: [{ label: L("Off"), value: "off" }, { label: L("While Connected"), value: "whileConnected" },
                { label: L("While Available"), value: "whileAvailable" }]
            selection: "whileConnected"
            pending: variant === "pending" ? "whileAvailable" : undefined
            enabled: variant !== "disabled"
        }
        VemoOptionPicker {
            Layout.fillWidth: true
            title: L("Video Quality")
            options: [{ label: "4K", value: "sharp" }, { label: "FHD", value: "balanced" }]
            selection: "sharp"
            pending: variant === "pending" ? "balanced" : undefined
            enabled: variant !== "disabled"
        }
    }
}
