import QtQuick
import QtQuick.Controls
import QtTest
import Halvorine.Shared

// Every control of the help views is reached by Tab and shows that it has
// the focus.
Item {
    id: root
    width: 700
    height: 700

    Component {
        id: manualComponent
        VemoManual {
            width: 580
            height: 680
            reduceMotion: true
        }
    }
    Component {
        id: guideComponent
        VemoGuide {
            width: 660
            height: 480
            reduceMotion: true
        }
    }

    TestCase {
        name: "KeyboardFocus"
        when: windowShown

        // The items Tab stops at, from the view's start until it comes round.
        function tabStops(view) {
            view.forceActiveFocus()
            const stops = []
            for (let i = 0; i < 80; ++i) {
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

        function test_everyStopShowsARing_data() {
            return [{ tag: "manual", component: manualComponent, reaches: "quickOverview" },
                    { tag: "guide", component: guideComponent, reaches: "closeButton" }]
        }

        function test_everyStopShowsARing(data) {
            const view = createTemporaryObject(data.component, root)
            waitForRendering(view)
            const stops = tabStops(view)
            verify(stops.some(item => item.objectName === data.reaches), data.reaches + " is reached by Tab")
            verify(stops.length > 1)
            for (const item of stops) {
                item.forceActiveFocus(Qt.TabFocusReason)
                const ring = findChild(item, "focusRing")
                verify(ring !== null, describe(item) + " has a focus ring")
                verify(ring.visible && ring.width > 0 && ring.height > 0, describe(item) + " shows its ring")
            }
        }

        // The overview's Close is made 44 points high for its hit area; its
        // ring stands around the word, whole inside the overview.
        function test_aTextButtonsRingStandsAroundItsText() {
            const guide = createTemporaryObject(guideComponent, root)
            waitForRendering(guide)
            const close = findChild(guide, "closeButton")
            close.forceActiveFocus(Qt.TabFocusReason)
            const ring = findChild(close, "focusRing")
            verify(ring.visible)
            const rect = ring.mapToItem(guide, 0, 0, ring.width, ring.height)
            verify(rect.y >= 0 && rect.x + rect.width <= guide.width, "inside the overview")
            verify(ring.height <= close.contentItem.contentHeight + 10, "ring height " + ring.height)
            verify(ring.width >= close.contentItem.contentWidth + 4, "ring width " + ring.width)
        }

        // A click is not keyboard focus: the button it pressed shows no ring.
        function test_aClickLeavesNoRing() {
            const guide = createTemporaryObject(guideComponent, root)
            waitForRendering(guide)
            const close = findChild(guide, "closeButton")
            mouseClick(close)
            verify(!findChild(close, "focusRing").visible)
        }

        function test_spaceAndReturnPressTheTextButtons_data() {
            return [{ tag: "space", key: Qt.Key_Space }, { tag: "return", key: Qt.Key_Return }]
        }

        function test_spaceAndReturnPressTheTextButtons(data) {
            const guide = createTemporaryObject(guideComponent, root)
            const closes = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'close' }", root)
            closes.target = guide
            findChild(guide, "closeButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            compare(closes.count, 1)

            const manual = createTemporaryObject(manualComponent, root)
            findChild(manual, "quickOverview").forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            verify(manual.overview)
            manual.overview = false
        }

        // Where `item` lies in `view`'s visible area, as "top..bottom" of it.
        function placeIn(view, item) {
            const rect = item.mapToItem(view, 0, 0, item.width, item.height)
            return { inside: rect.y >= 0 && rect.y + rect.height <= view.height,
                     text: describe(item) + " at " + Math.round(rect.y) + ".." + Math.round(rect.y + rect.height)
                           + " of " + Math.round(view.height) }
        }

        // Tab and Shift+Tab through the whole manual: every stop inside the
        // scrolling page is scrolled into sight, also on the way back up.
        function test_everyStopOfTheManualIsScrolledIntoView() {
            const manual = createTemporaryObject(manualComponent, root)
            waitForRendering(manual)
            const scroller = findChild(manual, "scroller")
            manual.forceActiveFocus()
            let inside = 0
            for (const key of [Qt.Key_Tab, Qt.Key_Backtab]) {
                for (let i = 0; i < 40; ++i) {
                    keyClick(key)
                    const item = manual.Window.activeFocusItem
                    if (!isInside(scroller, item))
                        continue
                    ++inside
                    verify(placeIn(scroller, item).inside, placeIn(scroller, item).text)
                }
            }
            verify(inside > 20, "stops inside the page: " + inside)
            verify(scroller.contentHeight > 2 * scroller.height, "a page longer than its view")
        }

        function isInside(view, item) {
            for (let p = item; p; p = p.parent) {
                if (p === view.contentItem)
                    return true
            }
            return false
        }

        // Page keys, Home and End scroll the page wherever the focus is; Up
        // and Down scroll it from a control that has no use for them.
        function test_keysScrollThePage() {
            const manual = createTemporaryObject(manualComponent, root)
            waitForRendering(manual)
            const scroller = findChild(manual, "scroller")
            const end = scroller.contentHeight - scroller.height
            // The page keys are the window's: it must be the active one.
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.window.active)
            findChild(manual, "doneButton").forceActiveFocus(Qt.TabFocusReason)
            compare(scroller.contentY, 0)
            keyClick(Qt.Key_PageDown)
            verify(scroller.contentY > scroller.height / 2, "Page Down: " + scroller.contentY)
            keyClick(Qt.Key_End)
            compare(scroller.contentY, end)
            keyClick(Qt.Key_PageUp)
            verify(scroller.contentY < end - scroller.height / 2, "Page Up: " + scroller.contentY)
            keyClick(Qt.Key_Home)
            compare(scroller.contentY, 0)
            findChild(manual, "quickOverview").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            verify(scroller.contentY > 0, "Down")
            const down = scroller.contentY
            keyClick(Qt.Key_Up)
            verify(scroller.contentY < down, "Up")
        }

        // The capsule buttons as well: the manual's Done and the overview's
        // Next, with Space, Return and the keypad's Enter alike.
        function test_everyKeyThatPressesAButtonPressesTheCapsules_data() {
            return [{ tag: "space", key: Qt.Key_Space, modifiers: Qt.NoModifier },
                    { tag: "return", key: Qt.Key_Return, modifiers: Qt.NoModifier },
                    { tag: "enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier }]
        }

        function test_everyKeyThatPressesAButtonPressesTheCapsules(data) {
            const guide = createTemporaryObject(guideComponent, root)
            findChild(guide, "footerButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            compare(guide.page, 1)

            const manual = createTemporaryObject(manualComponent, root)
            const closes = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'close' }", root)
            closes.target = manual
            findChild(manual, "doneButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers)
            compare(closes.count, 1)
        }

        // Where the focus is on no button, Return is the default button's:
        // the overview's Next; a focused button keeps it for itself, and a
        // topic header that opens on Return keeps it too.
        function test_returnGoesToTheFocusedButtonElseToTheDefault() {
            const guide = createTemporaryObject(guideComponent, root)
            const closes = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'close' }", root)
            closes.target = guide
            guide.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(guide.page, 1)
            findChild(guide, "closeButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(closes.count, 1)
            compare(guide.page, 1)
            guide.destroy()

            const manual = createTemporaryObject(manualComponent, root)
            const done = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'close' }", root)
            done.target = manual
            const header = tabStops(manual).find(item => item.Accessible.role === Accessible.Button
                                                 && !(item instanceof AbstractButton))
            verify(header !== undefined, "a topic header")
            header.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(done.count, 0)
        }
    }
}
