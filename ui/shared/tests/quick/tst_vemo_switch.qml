import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 320
    height: 100

    Component {
        id: switchComponent
        VemoSwitch {
            x: 10
            y: 10
            text: "Show Halvorine in the system tray"
        }
    }

    TestCase {
        name: "VemoSwitch"
        when: windowShown

        function init() {
            testSettings.setValue("vemoAppearance", "light")
            Accessibility.reduceMotion = false
        }

        // A point on the track away from the knob, in the switch's own
        // coordinates.
        function trackPixel(control, image) {
            const track = control.indicator
            const x = control.checked ? track.x + 5 : track.x + track.width - 5
            return String(image.pixel(x, track.y + track.height / 2))
        }

        function test_trackIsGreenOnlyWhenOn_data() {
            return [
                { tag: "light", scheme: "light", off: "#ebebeb" },
                { tag: "dark", scheme: "dark", off: "#424242" },
            ]
        }

        function test_trackIsGreenOnlyWhenOn(data) {
            testSettings.setValue("vemoAppearance", data.scheme)
            const control = createTemporaryObject(switchComponent, root)
            waitForRendering(control)
            compare(trackPixel(control, grabImage(control)), data.off)
            mouseClick(control)
            verify(control.checked)
            tryCompare(control.indicator.children[0], "x", control.indicator.width - control.indicator.children[0].width - 1)
            compare(trackPixel(control, grabImage(control)), "#34c759")
        }

        function test_labelLeadsAndTheSwitchTakesTheTrailingEdge() {
            const control = createTemporaryObject(switchComponent, root, { width: 300 })
            compare(control.indicator.x + control.indicator.width, 300)
            verify(control.contentItem.contentWidth > 0)
            verify(control.contentItem.contentWidth <= 300 - control.indicator.width - control.spacing)
            const bare = createTemporaryObject(switchComponent, root, { text: "" })
            compare(bare.implicitWidth, bare.indicator.width)
        }

        function test_keyboardToggles() {
            const control = createTemporaryObject(switchComponent, root)
            control.forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(control.checked)
            keyClick(Qt.Key_Space)
            verify(!control.checked)
        }

        function test_reduceMotionMovesTheKnobAtOnce() {
            Accessibility.reduceMotion = true
            const control = createTemporaryObject(switchComponent, root)
            waitForRendering(control)
            mouseClick(control)
            const knob = control.indicator.children[0]
            compare(knob.x, control.indicator.width - knob.width - 1)
        }
    }
}
