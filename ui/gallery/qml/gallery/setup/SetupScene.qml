import QtQuick
import Halvorine.Host
import Halvorine.Host.Testing
import Halvorine.Shared

// The wizard on a fake controller: `controllerState` is applied before the wizard
// shows, then `started` completes its start (and `after` is applied) as the
// host would.
Rectangle {
    id: scene
    property int step: HostSetupProgress.Screen
    property var controllerState: ({})
    property bool started: false
    property var after: ({})
    property bool reviewing: false
    property bool screenRequested: false
    property bool inputRequested: false
    // Shows the end of a page taller than the wizard.
    property bool scrolledToEnd: false

    width: 520
    height: 490
    color: VemoTheme.canvas

    FakeHostController {
        id: fake
    }
    HostSetupProgress {
        id: setupProgress
        settings: Settings
    }
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: HostSetupView {
            host: fake
            setup: setupProgress
            reviewing: scene.reviewing
        }
    }

    Component.onCompleted: {
        Settings.setValue("hostSetupScreenRequested", screenRequested)
        Settings.setValue("hostSetupInputRequested", inputRequested)
        fake.apply(Object.assign({ screenAllowed: true, inputAllowed: true, devices: [], status: L("Ready to Connect"),
                                   displays: [{ displayID: 1, width: 1920, height: 1080 }], selectedDisplay: 1 },
                                 controllerState))
        setupProgress.step = step
        loader.active = true
        if (started)
            fake.completeStart()
        fake.apply(after)
        if (scrolledToEnd) {
            const scroller = findScroller(loader.item)
            scroller.contentY = scroller.contentHeight - scroller.height
        }
    }

    function findScroller(item) {
        if (item.objectName === "scroller")
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findScroller(item.children[i])
            if (found)
                return found
        }
        return null
    }
}
