import QtQuick
import Halvorine.Shared
import Halvorine.Host
import Halvorine.Host.Testing

// The main window's content in its notable states, at the window's default
// size; "menu" has a view-only phone's menu open with Unpair highlighted.
Rectangle {
    id: scene
    property var variants: ["no-devices", "four-devices", "invitation", "error", "menu"]
    property string variant
    width: 820
    height: 670
    color: VemoTheme.canvas

    FakeHostController {
        id: fake
        Component.onCompleted: {
            const devices = [{ name: "Mina’s iPhone" }, { name: "Studio iPhone 15 Pro Max with a rather long name" },
                             { name: "Kitchen iPhone" }, { name: "<b>x</b> & <img src=q>" }]
            const states = {
                "no-devices": { status: L("Not Ready"), devices: [] },
                "menu": { running: true, status: L("Ready to Connect"), devices: devices.slice(0, 2),
                          controllerID: fake.deviceID(1) },
                "four-devices": { running: true, status: L("Connected: %ld · Control: %ld · View only: %ld", [1, 1, 0]),
                                  devices: devices, controllerID: fake.deviceID(1), connected: [fake.deviceID(1)] },
                "invitation": { running: true, status: L("Ready to Connect"), devices: devices.slice(0, 1),
                                pairingMessage: L("Scan this QR code on your iPhone."), invite: { expiresIn: 97.5 } },
                "error": { status: L("Not Ready"), devices: devices.slice(0, 2),
                           error: L("Input control needs an X11 display that offers the XTEST extension; this one does not. Log in to an X11 (Xorg) session whose X server has XTEST.") },
            }
            fake.apply(Object.assign({ name: "Studio Computer" }, states[scene.variant]))
        }
    }

    HostPresentation {
        id: flags
    }

    // Every object named `name` below `item`, popups included.
    function named(item, name, found) {
        if (item.objectName === name)
            found.push(item)
        const children = item.data || item.contentData || []
        for (let i = 0; i < children.length; ++i)
            named(children[i], name, found)
        return found
    }
    Timer {
        running: scene.variant === "menu"
        interval: 50
        onTriggered: {
            const menu = scene.named(scene, "menu", [])[1]
            menu.open()
            menu.currentIndex = 3
        }
    }

    HostView {
        anchors.fill: parent
        host: fake
        presentation: flags
    }
}
