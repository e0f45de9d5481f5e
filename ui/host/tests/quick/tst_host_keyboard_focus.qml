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

        function isInside(view, item) {
            for (let p = item; p; p = p.parent) {
                if (p === view.contentItem)
                    return true
            }
            return false
        }

        // Tab and Shift+Tab through the settings sheet at its own size:
        // every stop inside its scrolling page is scrolled into sight, and
        // the page keys scroll it.
        function test_settingsSheetKeepsTheFocusInView() {
            fake.apply({ running: false })
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.anchors.fill = undefined
            sheet.width = 520
            sheet.height = 660
            waitForRendering(sheet)
            const scroller = findChild(sheet, "scroller")
            verify(scroller.contentHeight > 2 * scroller.height, "a page longer than its view")
            sheet.forceActiveFocus()
            const seen = []
            for (const key of [Qt.Key_Tab, Qt.Key_Backtab]) {
                for (let i = 0; i < 60; ++i) {
                    keyClick(key)
                    const item = sheet.Window.activeFocusItem
                    if (!isInside(scroller, item))
                        continue
                    seen.push(describe(item))
                    const rect = item.mapToItem(scroller, 0, 0, item.width, item.height)
                    verify(rect.y >= 0 && rect.y + rect.height <= scroller.height,
                           describe(item) + " at " + Math.round(rect.y) + ".." + Math.round(rect.y + rect.height))
                }
            }
            verify(seen.indexOf("setupAgainButton") >= 0, seen.join(", "))

            // The page keys are the window's: it must be the active one.
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.window.active)
            findChild(sheet, "doneButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Home)
            compare(scroller.contentY, 0)
            keyClick(Qt.Key_PageDown)
            verify(scroller.contentY > 0)
            keyClick(Qt.Key_End)
            compare(scroller.contentY, scroller.contentHeight - scroller.height)
        }

        // The last help topic of the settings sheet, opened from the
        // keyboard at the foot of the page, scrolls into sight as it opens:
        // its steps would otherwise open below the fold.
        function test_aTopicOpenedAtTheFootOfThePageComesIntoSight() {
            fake.apply({ running: false })
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.anchors.fill = undefined
            sheet.width = 520
            sheet.height = 660
            waitForRendering(sheet)
            const scroller = findChild(sheet, "scroller")
            sheet.forceActiveFocus()
            let last = null
            for (let i = 0; i < 60; ++i) {
                keyClick(Qt.Key_Tab)
                const item = sheet.Window.activeFocusItem
                if (item && item.parent && item.parent.topicId !== undefined)
                    last = item
            }
            verify(last !== null, "a help topic among the tab stops")
            const topic = last.parent
            verify(!topic.expanded)
            last.forceActiveFocus(Qt.TabFocusReason)
            const header = last.mapToItem(scroller, 0, 0, last.width, last.height)
            verify(header.y + header.height <= scroller.height)
            keyClick(Qt.Key_Return)
            tryVerify(() => topic.expanded && topic.reveal === 1)
            tryVerify(() => {
                const rect = topic.mapToItem(scroller, 0, 0, topic.width, topic.height)
                return rect.y >= 0 && rect.y + rect.height <= scroller.height
            }, 5000, "the open topic lies inside the view")
            verify(topic.height > 2 * last.height, "the topic opened its steps")
        }

        // Return and Enter press the focused button, as Space does; in the
        // settings sheet, with the focus on no button, they press Done.
        function test_returnPressesTheFocusedButton_data() {
            return [{ tag: "return", key: Qt.Key_Return, modifiers: Qt.NoModifier },
                    { tag: "enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier }]
        }

        function test_returnPressesTheFocusedButton(data) {
            fake.clearCalls()
            flags.settings = true
            const sheet = createTemporaryObject(sheetComponent, root)
            findChild(sheet, "installButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            compare(fake.count("installMicrophone"), 1)
            verify(flags.settings, "the focused button, not the default one")
            // The display picker, a drop-down list, opens as Space opens it.
            fake.apply({ running: false })
            const picker = findChild(sheet, "displayPicker")
            picker.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            tryVerify(() => picker.popup.opened)
            verify(flags.settings, "the list, not the default button")
            picker.popup.close()
            tryVerify(() => !picker.popup.visible)
            sheet.forceActiveFocus()
            keyClick(data.key, data.modifiers)
            verify(!flags.settings, "Done")
            sheet.destroy()

            // Last: the sheet it opens keeps keys from this window.
            const view = createTemporaryObject(viewComponent, root)
            findChild(view, "settingsButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            verify(flags.settings)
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
