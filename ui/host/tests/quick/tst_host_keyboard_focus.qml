import QtQuick
import QtQuick.Controls
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing

// Every control of the main window, the settings sheet and the wizard is
// reached by Tab and shows that it has the focus.
Item {
    id: root
    width: 900
    height: 760

    FakeHostController { id: fake }
    HostPresentation { id: flags }
    HostViewState {
        id: mainView
        controller: fake
    }

    Component {
        id: viewComponent
        HostView {
            anchors.fill: parent
            host: fake
            presentation: flags
        }
    }
    Component {
        id: sheetComponent
        HostSettingsSheet {
            anchors.fill: parent
            host: fake
            presentation: flags
            view: mainView
        }
    }
    Component {
        id: progressComponent
        HostSetupProgress {
            settings: testSettings
        }
    }
    Component {
        id: wizardComponent
        HostSetupView {
            anchors.fill: parent
            host: fake
        }
    }

    TestCase {
        name: "HostKeyboardFocus"
        when: windowShown

        function init() {
            fake.apply({ running: true, busy: false, status: L("Ready to Connect"), error: "",
                         screenAllowed: false, inputAllowed: true, permissionSettingsPage: true,
                         microphoneReady: false, displays: [{ displayID: 1, width: 1920, height: 1080 }],
                         devices: [{ name: "Studio iPhone" }, { name: "Desk iPhone" }],
                         controllerID: fake.deviceID(1), invite: { expiresIn: 90 } })
            flags.settings = false
            flags.guide = false
        }

        // The items Tab stops at, from the view's start until it comes round.
        function tabStops(view) {
            view.forceActiveFocus()
            const stops = []
            for (let i = 0; i < 120; ++i) {
                keyClick(Qt.Key_Tab)
                const item = view.Window.activeFocusItem
                if (!item || stops.indexOf(item) >= 0)
                    break
                stops.push(item)
            }
            return stops
        }

        function describe(item) {
            return item.objectName || item.text || item.Accessible.name || String(item)
        }

        // Our controls draw a ring; the stock display picker draws its own
        // frame in the window's highlight colour.
        function showsFocus(item) {
            const ring = findChild(item, "focusRing")
            if (ring)
                return ring.visible && ring.width > 0 && ring.height > 0
            return item instanceof ComboBox && item.background.border.width >= 2
        }

        function check(view, reaches) {
            waitForRendering(view)
            const stops = tabStops(view)
            for (const name of reaches)
                verify(stops.some(item => item.objectName === name), name + " is reached by Tab")
            for (const item of stops) {
                item.forceActiveFocus(Qt.TabFocusReason)
                verify(showsFocus(item), describe(item) + " shows focus")
            }
        }

        function test_mainWindow() {
            check(createTemporaryObject(viewComponent, root),
                  ["guideButton", "settingsButton", "statusSettingsButton", "startPauseButton", "menuButton",
                   "copyButton", "closeButton", "errorSettingsButton"])
        }

        function test_settingsSheet() {
            // The display picker is closed while connections run.
            fake.apply({ running: false })
            check(createTemporaryObject(sheetComponent, root),
                  ["doneButton", "installButton", "settingsButton", "setupAgainButton", "displayPicker"])
        }

        function test_wizard_data() {
            return [{ tag: "screen", step: HostSetupProgress.Screen },
                    { tag: "preferences", step: HostSetupProgress.Preferences }]
        }

        function test_wizard(data) {
            testSettings.setValue("hostSetupStep", data.step)
            const setup = createTemporaryObject(progressComponent, root)
            check(createTemporaryObject(wizardComponent, root, { setup: setup, reviewing: true }),
                  ["guide", "close", "primary"])
        }
    }
}
