import QtQuick
import Halvorine.Shared
import Halvorine.Host
import Halvorine.Host.Testing

// The Computer Settings sheet's content, scrolled through from top to bottom,
// without a known display while connections run, and on a desktop that
// shows no tray icons. "middle" shows a permission the display lacks;
// "microphone-issue" why "Install…" came to nothing.
Rectangle {
    id: scene
    property var variants: ["top", "middle", "lower", "bottom", "no-display-running", "no-tray", "microphone-issue"]
    property string variant
    width: 520
    height: 660
    color: VemoTheme.canvas

    FakeHostController {
        id: fake
        Component.onCompleted: {
            const running = scene.variant === "no-display-running"
            fake.apply({
                running: running,
                busy: false,
                microphoneReady: scene.variant === "bottom",
                screenAllowed: true,
                inputAllowed: scene.variant !== "middle",
                displays: running ? [] : [{ displayID: 1, width: 3024, height: 1964 },
                                          { displayID: 2, width: 1920, height: 1080 }],
                selectedDisplay: 1,
                videoQuality: "sharp",
                powerPolicy: "whileConnected",
                isPreventingSleep: true,
                microphoneInstallIssue: scene.variant === "microphone-issue"
                    ? L("This installation of Halvorine does not include the microphone package.") : null,
            })
        }
    }

    HostPresentation {
        id: flags
        settings: true
        trayAvailable: scene.variant !== "no-tray"
    }
    HostViewState {
        id: mainView
        controller: fake
    }

    HostSettingsSheet {
        id: sheet
        anchors.fill: parent
        host: fake
        presentation: flags
        view: mainView
        // Follows the page's length as it is laid out.
        scrollPosition: ({ "top": 0, "middle": 0.3, "lower": 0.6, "bottom": 1, "no-display-running": 0.45,
                          "no-tray": 0, "microphone-issue": 0.25 })[scene.variant]
                        * scrollRange
    }
}
