import QtQuick
import Halvorine.Shared

// The appearance picker with its caption, for each kind of choice: the time
// rule of Automatic, a fixed choice, and a stored text that is none of them.
Rectangle {
    property var variants: ["automatic", "fixed", "unknown"]
    property string variant: "automatic"
    width: 380
    height: 150
    color: VemoTheme.canvas

    VemoAppearanceSettings {
        x: 24
        y: 24
        width: parent.width - 48
        setting: QtObject {
            property var value: variant === "automatic" ? "automatic" : variant === "fixed" ? "dark" : "Dark"
        }
    }
}
