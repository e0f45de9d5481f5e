import QtQuick
import Halvorine.Shared

// The keep-awake panel: each policy with its caption, sleep prevention
// active or not, and the picker alone without details.
Rectangle {
    property var variants: ["off", "while-connected-active", "while-available-active", "no-details"]
    property string variant: "off"
    width: 420
    height: 150
    color: VemoTheme.canvas

    PowerSettings {
        x: 24
        y: 24
        width: parent.width - 48
        selection: variant === "off" || variant === "no-details" ? "off"
                   : variant === "while-connected-active" ? "whileConnected" : "whileAvailable"
        active: variant.endsWith("active")
        showsDetails: variant !== "no-details"
    }
}
