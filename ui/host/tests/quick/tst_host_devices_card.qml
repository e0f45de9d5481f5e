import QtQuick
import QtTest
import Halvorine.Host
import Halvorine.Host.Testing
import Halvorine.Shared

Item {
    id: root
    width: 500
    height: 500

    FakeHostController { id: fake }

    // What the main window holds for the card.
    HostViewState {
        id: mainView
        controller: fake
    }

    Component {
        id: cardComponent
        HostDevicesCard { width: 420; host: fake; view: mainView }
    }
    // The card as the application shows it: in a window with the theme's
    // palette.
    Component {
        id: windowComponent
        VemoWindow {
            width: 460
            height: 420
            property alias card: card
            HostDevicesCard { id: card; x: 20; y: 20; width: 420; host: fake; view: mainView }
        }
    }

    readonly property string hostile: "<b>x</b> & <img src=q>"

    function devices(n) {
        const list = []
        for (let i = 1; i <= n; ++i)
            list.push({ name: i === 2 ? hostile : "iPhone " + i })
        return list
    }

    TestCase {
        name: "HostDevicesCard"
        when: windowShown

        function init() {
            fake.apply({ busy: false, devices: [], connected: [] })
            mainView.endRename()
            mainView.endUnpair()
            fake.clearCalls()
        }

        function rowsOf(card) {
            const list = findChild(card, "deviceList")
            const rows = []
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                rows.push(list.itemAtIndex(i))
            }
            return rows
        }

        // None paired yet, still being read, or unreadable and why: the
        // card tells them apart, and counts only devices that were read.
        function test_withoutDevicesTheEmptyTextKeepsTheCardsHeight_data() {
            const locked = "Your keyring is locked. Unlock it in your desktop's keyring, then try again."
            return [{ tag: "no device", devices: [], problem: null, counted: true,
                      text: L("The first iPhone you pair becomes the control device.") },
                    { tag: "being read", devices: null, problem: null, counted: false,
                      text: L("Reading the paired iPhones…") },
                    { tag: "the keyring cannot be read", devices: null, problem: L(locked), counted: false,
                      text: L("Cannot read the paired iPhones.") + " " + L(locked) }]
        }

        function test_withoutDevicesTheEmptyTextKeepsTheCardsHeight(data) {
            fake.apply({ devices: devices(2), registrationProblem: null })
            const card = createTemporaryObject(cardComponent, root)
            const heightWithDevices = card.height
            fake.apply({ devices: data.devices, registrationProblem: data.problem })
            const count = findChild(card, "count")
            compare(count.visible, data.counted)
            if (data.counted)
                compare(count.Accessible.name, L("%ld paired iPhones", [0]))
            const empty = findChild(card, "emptyText")
            verify(empty.visible)
            compare(empty.text, data.text)
            verify(!findChild(card, "deviceList").visible)
            verify(empty.height >= 216)
            compare(card.height, heightWithDevices)
            fake.apply({ registrationProblem: null })
        }

        function test_rolesAndMenusFollowTheController_data() {
            return [
                { tag: "first is the controller", controller: 1, controllers: [true, false, false] },
                { tag: "second is the controller", controller: 2, controllers: [false, true, false] },
            ]
        }

        function test_rolesAndMenusFollowTheController(data) {
            fake.apply({ devices: devices(3), controllerID: fake.deviceID(data.controller) })
            const card = createTemporaryObject(cardComponent, root)
            const rows = rowsOf(card)
            compare(rows.length, 3)
            for (let i = 0; i < 3; ++i) {
                const controller = data.controllers[i]
                compare(findChild(rows[i], "role").text,
                        controller ? L("Control device · View & control") : L("View-only device · View only"))
                const menu = findChild(rows[i], "menu")
                mouseClick(findChild(rows[i], "menuButton"))
                tryVerify(() => menu.opened)
                compare(findChild(rows[i], "setAsControl").visible, !controller)
                verify(findChild(rows[i], "rename").visible)
                verify(findChild(rows[i], "unpair").visible)
                menu.close()
                tryVerify(() => !menu.visible)
            }
        }

        function test_fiveRowsScrollInsideTheSameHeight() {
            fake.apply({ devices: devices(4) })
            const card = createTemporaryObject(cardComponent, root)
            const list = findChild(card, "deviceList")
            const fourHeight = card.height
            compare(list.height, 216)
            compare(list.contentHeight, 216)
            fake.apply({ devices: devices(5) })
            compare(list.height, 216)
            compare(card.height, fourHeight)
            tryVerify(() => list.contentHeight === 5 * 48 + 4 * 8)
            compare(findChild(card, "count").Accessible.name, L("%ld paired iPhones", [5]))
        }

        // A row's name and role line stand whole inside its 48 points.
        function test_aRowsTextsFitItsHeight() {
            fake.apply({ devices: devices(2), controllerID: fake.deviceID(1) })
            const card = createTemporaryObject(cardComponent, root)
            waitForRendering(card)
            for (const row of rowsOf(card)) {
                const name = findChild(row, "name")
                const role = findChild(row, "role")
                verify(name.mapToItem(row, 0, 0).y >= 0)
                verify(role.mapToItem(row, 0, role.height).y <= row.height, "role line inside the row")
                verify(!role.truncated, role.text)
            }
        }

        // The connected state is told in words beside its dot, inside the
        // row and clear of the name.
        function test_namesArePlainTextAndTheConnectedStateFollowsTheConnection() {
            fake.apply({ devices: devices(2), connected: [fake.deviceID(2)] })
            const card = createTemporaryObject(cardComponent, root)
            let rows = rowsOf(card)
            const name = findChild(rows[1], "name")
            compare(name.text, root.hostile)
            compare(name.textFormat, Text.PlainText)
            verify(!findChild(rows[0], "connectedState").visible)
            const state = findChild(rows[1], "connectedState")
            verify(state.visible)
            const label = findChild(state, "connectedLabel")
            compare(label.text, L("Connected"))
            waitForRendering(card)
            verify(label.contentWidth > 0)
            verify(state.mapToItem(rows[1], 0, 0).x >= name.mapToItem(rows[1], name.width, 0).x)
            verify(state.mapToItem(rows[1], state.width, 0).x <= rows[1].width)
            fake.apply({ connected: [fake.deviceID(1)] })
            verify(findChild(rows[0], "connectedState").visible)
            verify(!findChild(rows[1], "connectedState").visible)
        }

        function test_menuActions() {
            fake.apply({ devices: devices(2), controllerID: fake.deviceID(1) })
            const card = createTemporaryObject(cardComponent, root)
            const row = rowsOf(card)[1]
            const menu = findChild(row, "menu")

            mouseClick(findChild(row, "menuButton"))
            tryVerify(() => menu.opened)
            findChild(row, "setAsControl").triggered()
            compare(fake.calls, ["designateHost:" + fake.deviceID(2)])

            findChild(row, "rename").triggered()
            compare(mainView.deviceName, root.hostile)
            compare(mainView.renamingID, fake.deviceID(2))

            findChild(row, "unpair").triggered()
            compare(mainView.revokingID, fake.deviceID(2))
        }

        function test_busyDisablesEveryMenu() {
            fake.apply({ devices: devices(2), busy: true })
            const card = createTemporaryObject(cardComponent, root)
            for (const row of rowsOf(card)) {
                const button = findChild(row, "menuButton")
                verify(!button.enabled)
                mouseClick(button)
                verify(!findChild(row, "menu").visible)
            }
        }

        function test_anOpenMenuSurvivesTheControllersUpdates() {
            fake.apply({ devices: devices(3), controllerID: fake.deviceID(1) })
            const card = createTemporaryObject(cardComponent, root)
            const row = rowsOf(card)[1]
            const menu = findChild(row, "menu")
            mouseClick(findChild(row, "menuButton"))
            tryVerify(() => menu.opened)
            // Another phone connects, the first is renamed, a fourth pairs.
            const changed = devices(4)
            changed[0].name = "Renamed"
            fake.apply({ devices: changed, connected: [fake.deviceID(3)] })
            fake.apply({ controllerID: fake.deviceID(2) })
            verify(menu.opened)
            compare(rowsOf(card)[1], row)
            // The open menu follows the new role.
            verify(!findChild(row, "setAsControl").visible)
            verify(findChild(row, "rename").visible)
        }

        // How far apart in lightness (0 to 1) the most distinct pixel of
        // `area` (in `item`'s coordinates) is from the pixel at `ground`.
        function contrast(item, area, ground) {
            const image = grabImage(item)
            const lightness = c => 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
            const base = lightness(image.pixel(ground.x, ground.y))
            let most = 0
            for (let y = Math.floor(area.y); y < area.y + area.height; ++y) {
                for (let x = Math.floor(area.x); x < area.x + area.width; ++x)
                    most = Math.max(most, Math.abs(lightness(image.pixel(x, y)) - base))
            }
            return most
        }

        // Down to "Unpair" in an open menu: past "Set as Control Device" and
        // "Rename", over the separator.
        function highlightUnpair(row) {
            const unpair = findChild(row, "unpair")
            for (let i = 0; i < 3 && !unpair.highlighted; ++i)
                keyClick(Qt.Key_Down)
            verify(unpair.highlighted)
            return unpair
        }

        function test_theHighlightedItemReadsInBothSchemes_data() {
            return [{ tag: "light", scheme: "light" }, { tag: "dark", scheme: "dark" }]
        }

        function test_theHighlightedItemReadsInBothSchemes(data) {
            testSettings.setValue("vemoAppearance", data.scheme)
            fake.apply({ devices: devices(2), controllerID: fake.deviceID(1) })
            const win = createTemporaryObject(windowComponent, null)
            win.show()
            waitForRendering(win.contentItem)
            const row = rowsOf(win.card)[1]
            const menu = findChild(row, "menu")
            mouseClick(findChild(row, "menuButton"))
            tryVerify(() => menu.opened)
            const unpair = highlightUnpair(row)
            waitForRendering(win.contentItem)
            const label = findChild(unpair, "label")
            const text = label.mapToItem(unpair, 0, 0, label.width, label.height)
            // The text against the highlight beside it.
            const beside = Qt.point(unpair.width - 6, unpair.height / 2)
            verify(contrast(unpair, text, beside) > 0.5, "the highlighted item's text")
            testSettings.remove("vemoAppearance")
        }

        // The scheme changes between two openings of the menu, as the
        // evening switch does: the menu opened again is drawn in the new
        // scheme, its background the canvas and its items readable on it.
        function test_theMenuFollowsASchemeChange_data() {
            return [{ tag: "light to dark", from: "light", to: "dark", canvas: "#000000" },
                    { tag: "dark to light", from: "dark", to: "light", canvas: "#ffffff" }]
        }

        function test_theMenuFollowsASchemeChange(data) {
            testSettings.setValue("vemoAppearance", data.from)
            const win = createTemporaryObject(windowComponent, null)
            win.show()
            waitForRendering(win.contentItem)
            // The rows come with the controller's state, in a window that
            // already shows the first scheme.
            fake.apply({ devices: devices(2), controllerID: fake.deviceID(1) })
            const row = rowsOf(win.card)[1]
            const menu = findChild(row, "menu")
            const button = findChild(row, "menuButton")
            mouseClick(button)
            tryVerify(() => menu.opened)
            menu.close()
            tryVerify(() => !menu.visible)

            testSettings.setValue("vemoAppearance", data.to)
            mouseClick(button)
            tryVerify(() => menu.opened)
            waitForRendering(win.contentItem)
            const image = grabImage(win.contentItem)
            for (const name of ["rename", "unpair"]) {
                const item = findChild(row, name)
                const label = findChild(item, "label")
                const corner = item.mapToItem(win.contentItem, item.width - 8, item.height / 2)
                compare(String(image.pixel(corner.x, corner.y)), data.canvas, name + " stands on the canvas")
                const text = label.mapToItem(item, 0, 0, label.width, label.height)
                verify(contrast(item, text, Qt.point(item.width - 8, item.height / 2)) > 0.5, name + " reads")
            }
            testSettings.remove("vemoAppearance")
        }

        // The "…" button stands at the list's right edge, which clips: its
        // ring lies inside the list whole.
        function test_theMenuButtonsRingIsInsideTheList() {
            fake.apply({ devices: devices(2) })
            const card = createTemporaryObject(cardComponent, root)
            const list = findChild(card, "deviceList")
            const button = findChild(rowsOf(card)[0], "menuButton")
            button.forceActiveFocus(Qt.TabFocusReason)
            const ring = findChild(button, "focusRing")
            verify(ring.visible)
            const rect = ring.mapToItem(list, 0, 0, ring.width, ring.height)
            verify(rect.x >= 0 && rect.x + rect.width <= list.width, rect.x + ".." + (rect.x + rect.width))
            verify(rect.y >= 0 && rect.y + rect.height <= list.height)
        }

        // After a choice in the menu the focus is back on the button the
        // menu came from, with its ring when the menu was opened by key.
        function test_aChoiceReturnsTheFocusToTheMenuButton_data() {
            return [{ tag: "keyboard", keyboard: true }, { tag: "mouse", keyboard: false }]
        }

        function test_aChoiceReturnsTheFocusToTheMenuButton(data) {
            fake.apply({ devices: devices(2), controllerID: fake.deviceID(1) })
            const card = createTemporaryObject(cardComponent, root)
            const row = rowsOf(card)[1]
            const menu = findChild(row, "menu")
            const button = findChild(row, "menuButton")
            if (data.keyboard) {
                button.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else {
                mouseClick(button)
            }
            tryVerify(() => menu.opened)
            if (data.keyboard) {
                const unpair = highlightUnpair(row)
                keyClick(Qt.Key_Up)
                verify(findChild(row, "rename").highlighted)
                keyClick(Qt.Key_Return)
            } else {
                mouseClick(findChild(row, "rename"))
            }
            tryVerify(() => !menu.visible)
            verify(mainView.renaming)
            compare(card.Window.activeFocusItem, button)
            compare(button.visualFocus, data.keyboard)
        }

        function test_theMenuOpensWithNothingHighlighted() {
            fake.apply({ devices: devices(2), controllerID: fake.deviceID(1) })
            const card = createTemporaryObject(cardComponent, root)
            const row = rowsOf(card)[1]
            const menu = findChild(row, "menu")
            const button = findChild(row, "menuButton")
            mouseClick(button)
            tryVerify(() => menu.opened)
            const unpair = highlightUnpair(row)
            menu.close()
            tryVerify(() => !menu.visible)
            mouseClick(button)
            tryVerify(() => menu.opened)
            compare(menu.currentIndex, -1)
            verify(!unpair.highlighted)
            // Return picks nothing.
            keyClick(Qt.Key_Return)
            verify(!mainView.revoking)
            compare(fake.calls, [])
        }
    }
}
