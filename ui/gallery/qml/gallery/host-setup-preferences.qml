import QtQuick
import "setup"

// The preferences step with one display, with two, and with two while the
// host runs (the display picker is then disabled).
SetupScene {
    property var variants: ["one-display", "two-displays", "running"]
    property string variant
    step: 2
    scrolledToEnd: variant !== "one-display"
    controllerState: variant === "one-display" ? { powerPolicy: "whileConnected" } : {
        powerPolicy: "off",
        running: variant === "running",
        displays: [{ displayID: 1, width: 1920, height: 1080 }, { displayID: 2, width: 2560, height: 1440 }],
        selectedDisplay: 2
    }
}
