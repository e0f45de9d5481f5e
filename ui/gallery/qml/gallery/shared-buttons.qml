import QtQuick
import QtQuick.Layouts
import Halvorine.Shared

// The capsule buttons in both weights, at both sizes and disabled, and a
// row of key caps, one of them selected.
Rectangle {
    property var variants: ["normal", "compact", "disabled"]
    property string variant: "normal"
    width: 440
    height: 260
    color: VemoTheme.canvas

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14
        RowLayout {
            spacing: 12
            VemoButton {
                prominent: true
                compact: variant === "compact"
                enabled: variant !== "disabled"
                text: L("Open Pairing QR")
                trailingSymbol: "arrow.right"
            }
            VemoButton {
                compact: variant === "compact"
                enabled: variant !== "disabled"
                text: L("Done")
            }
        }
        VemoButton {
            Layout.preferredWidth: 260
            prominent: true
            compact: variant === "compact"
            enabled: variant !== "disabled"
            text: L("Start Connections")
            trailingSymbol: "play.fill"
        }
        RowLayout {
            spacing: 8
            Repeater {
                model: ["⌘", "⌥", "A", "한/A"]
                VemoKeyButton {
                    required property string modelData
                    required property int index
                    text: modelData
                    selected: index === 1
                    enabled: variant !== "disabled"
                }
            }
        }
    }
}
