import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 200
    height: 200

    Component {
        id: windowComponent
        VemoWindow {
            width: 120
            height: 80
            property alias button: button
            Button {
                id: button
                x: 10
                y: 10
                width: 60
                height: 30
            }
        }
    }

    // A window with the shared popups, each shown once before a change of
    // scheme and again after it.
    Component {
        id: popupsComponent
        VemoWindow {
            width: 300
            height: 200
            property alias menu: menu
            property alias tip: tip
            Button {
                id: opener
                x: 10
                y: 10
                width: 60
                height: 30
                VemoToolTip {
                    id: tip
                    delay: 0
                    text: "Tip"
                }
                VemoMenu {
                    id: menu
                    MenuItem {
                        text: "One"
                    }
                }
            }
        }
    }

    TestCase {
        name: "VemoWindow"
        when: windowShown

        function init() {
            testSettings.remove("vemoAppearance")
            testClock.time = new Date(Date.UTC(2026, 5, 1, 12, 0))
            Appearance.refresh()
        }

        function test_canvasAndStockControlsFollowTheScheme() {
            const win = createTemporaryObject(windowComponent, root)
            win.show()
            waitForRendering(win.contentItem)
            compare(String(win.color), "#ffffff")
            let image = grabImage(win.button)
            compare(String(image.pixel(3, 15)), "#f6f6f6")

            testSettings.setValue("vemoAppearance", "dark")
            waitForRendering(win.contentItem)
            compare(String(win.color), "#000000")
            image = grabImage(win.button)
            compare(String(image.pixel(3, 15)), "#161616")
        }

        function test_popupsFollowASchemeChange_data() {
            return [{ tag: "light to dark", from: "light", to: "dark", canvas: "#000000", panel: "#161616" },
                    { tag: "dark to light", from: "dark", to: "light", canvas: "#ffffff", panel: "#f6f6f6" }]
        }

        function test_popupsFollowASchemeChange(data) {
            testSettings.setValue("vemoAppearance", data.from)
            const win = createTemporaryObject(popupsComponent, root)
            win.show()
            waitForRendering(win.contentItem)
            for (const popup of [win.menu, win.tip]) {
                popup.open()
                tryVerify(() => popup.opened)
                popup.close()
                tryVerify(() => !popup.visible)
            }
            testSettings.setValue("vemoAppearance", data.to)
            for (const popup of [win.menu, win.tip]) {
                popup.open()
                tryVerify(() => popup.opened)
            }
            waitForRendering(win.contentItem)
            const image = grabImage(win.contentItem)
            const menuPoint = win.menu.background.mapToItem(win.contentItem, 3, win.menu.background.height / 2)
            compare(String(image.pixel(menuPoint.x, menuPoint.y)), data.canvas, "menu")
            const tipPoint = win.tip.background.mapToItem(win.contentItem, 3, win.tip.background.height / 2)
            compare(String(image.pixel(tipPoint.x, tipPoint.y)), data.panel, "tooltip")
        }

        // Every window reads the one scheme: at 19:00 the next tick turns
        // them all dark together.
        function test_twoWindowsFlipTogetherAtNightfall() {
            testClock.time = new Date(Date.UTC(2026, 5, 1, 18, 59))
            Appearance.refresh()
            const first = createTemporaryObject(windowComponent, root)
            const second = createTemporaryObject(windowComponent, root)
            first.show()
            second.show()
            waitForRendering(second.contentItem)
            compare([String(first.color), String(second.color)], ["#ffffff", "#ffffff"])
            testClock.time = new Date(Date.UTC(2026, 5, 1, 19, 0))
            Appearance.refresh()
            compare([String(first.color), String(second.color)], ["#000000", "#000000"])
        }

        // Windows made without a parent: one made inside the test's window
        // would be its transient child, active along with it.
        function test_showingLooksAtTheClock() {
            // A kind of window that is never activated, so only the showing
            // can have refreshed.
            const win = createTemporaryObject(windowComponent, null, { flags: Qt.ToolTip })
            testClock.time = new Date(Date.UTC(2026, 5, 1, 20, 0))
            verify(!VemoTheme.dark)
            win.show()
            tryVerify(() => VemoTheme.dark)
            verify(!win.active)
        }

        function test_activatingLooksAtTheClock() {
            const win = createTemporaryObject(windowComponent, null)
            win.show()
            tryVerify(() => win.active)
            root.Window.window.requestActivate()
            tryVerify(() => !win.active)
            // Night falls while the window is in the background; bringing it
            // forward is enough to see it.
            testClock.time = new Date(Date.UTC(2026, 5, 1, 20, 0))
            verify(!VemoTheme.dark)
            win.requestActivate()
            tryVerify(() => VemoTheme.dark)
        }
    }
}
