import QtQuick
import Halvorine.Shared
import Halvorine.Host.Testing

// The tray's menu as the desktop draws it: paused with nothing connected;
// running with two phones (one of them the control device), an error and
// the Keep Computer Awake choices open; and busy with a quality change under way.
Rectangle {
    property var variants: ["paused", "running", "busy"]
    property string variant: "paused"
    // As large as the menu with its open submenu, in either language.
    width: Math.max(680, preview.implicitWidth + 40)
    height: Math.max(380, preview.implicitHeight + 40)
    color: VemoTheme.canvas

    FakeHostController {
        id: fake
        Component.onCompleted: {
            fake.apply({
                "devices": [{ "name": "Jisoo's iPhone" }, { "name": "<b>x</b> & <img src=q>" }, { "name": "Away" }],
                "controllerID": fake.deviceID(1),
                "powerPolicy": "whileConnected",
                "videoQuality": "sharp"
            })
            if (variant === "paused") {
                fake.apply({ "status": L("Connections Paused") })
            } else if (variant === "running") {
                fake.apply({
                    "status": L("Connected: %ld · Control: %ld · View only: %ld", [2, 1, 1]),
                    "running": true,
                    "error": L("No display is available. Check your monitor connection."),
                    "connected": [fake.deviceID(2), fake.deviceID(1)]
                })
            } else {
                fake.apply({
                    "status": L("Ready to Connect"),
                    "running": true,
                    "busy": true,
                    "videoQualityChanging": true
                })
            }
        }
    }

    HostMenuPreview {
        id: preview
        x: 20
        y: 20
        width: parent.width - 40
        height: parent.height - 40
        controller: fake
        submenu: variant === "running" ? "powerPolicy" : variant === "paused" ? "videoQuality" : ""
    }
}
