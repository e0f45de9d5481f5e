import QtQuick
import "setup"

// Setup shown again after it was completed: the close button in the header.
SetupScene {
    property var variants: ["review"]
    property string variant
    step: 0
    reviewing: true
    controllerState: ({ running: true, devices: [{ name: "Mina’s iPhone" }] })
}
