import QtQuick
import "setup"

// The input-control step: not yet asked, asked, allowed.
SetupScene {
    property var variants: ["needed", "requested", "allowed"]
    property string variant
    step: 1
    inputRequested: variant === "requested"
    controllerState: ({ inputAllowed: variant === "allowed" })
}
