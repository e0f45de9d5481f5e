import QtQuick
import "setup"

// The screen-recording step: not yet asked, asked, allowed, and listing the
// displays.
SetupScene {
    property var variants: ["needed", "requested", "allowed", "checking"]
    property string variant
    step: 0
    screenRequested: variant === "requested"
    controllerState: ({ screenAllowed: variant === "allowed" || variant === "checking", busy: variant === "checking" })
}
