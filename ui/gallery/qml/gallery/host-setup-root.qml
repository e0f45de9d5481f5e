import QtQuick
import Halvorine.Host
import Halvorine.Host.Testing
import Halvorine.Shared

// The main window's content at its default size: the wizard centred on a
// first run, and the host view once setup is complete.
Rectangle {
    id: scene
    property var variants: ["first-run", "completed"]
    property string variant

    width: 820
    height: 610
    color: VemoTheme.canvas

    FakeHostController {
        id: fake
    }
    HostPresentation {
        id: flags
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: HostRootView {
            host: fake
            presentation: flags
        }
    }

    Component.onCompleted: {
        const completed = variant === "completed"
        Settings.setValue("hostSetupCompleted", completed)
        Settings.setValue("hostSetupStep", 0)
        fake.apply({ screenAllowed: true, inputAllowed: true, running: completed, status: L("Ready to Connect"),
                     devices: completed ? [{ name: "Mina’s iPhone" }] : [],
                     displays: [{ displayID: 1, width: 1920, height: 1080 }], selectedDisplay: 1 })
        loader.active = true
    }
}
