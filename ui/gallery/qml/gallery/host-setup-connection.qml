import QtQuick
import "setup"

// The connection step: getting ready, an open invitation, the phone paired,
// no code yet (with the controller's message), and a host that did not come
// up (its error below the heading).
SetupScene {
    property var variants: ["checking", "invitation", "paired", "new-code", "failed"]
    property string variant
    step: 3
    started: variant !== "checking"
    controllerState: ({ running: variant !== "failed" && variant !== "checking" })
    after: {
        switch (variant) {
        case "invitation":
            return { invite: { expiresIn: 94 }, pairingMessage: L("Scan this QR code on your iPhone.") }
        case "paired":
            return { devices: [{ name: "Mina’s iPhone" }] }
        case "new-code":
            return { pairingMessage: L("Pairing was canceled. Open a new QR code to try again.") }
        case "failed":
            return { error: L("Could not get ready to connect on port %ld. Check this computer’s network connection and that no firewall blocks the port, then try again.", [49271]) }
        }
        return {}
    }
}
