import QtQuick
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
    }
}
