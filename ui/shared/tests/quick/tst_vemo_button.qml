import QtQuick
import QtTest
import Halvorine.Shared

Rectangle {
    id: root
    width: 400
    height: 200
    color: VemoTheme.canvas

    Component {
        id: buttonComponent
        VemoButton {
            x: 20
            y: 20
            text: "Go"
        }
    }

    Component {
        id: keyComponent
        VemoKeyButton {
            x: 20
            y: 100
            width: 48
            height: 44
            text: "A"
        }
    }

    TestCase {
        name: "VemoButton"
        when: windowShown

        function init() {
            VemoTheme.dark = false
            Accessibility.reduceMotion = false
        }

        function cleanup() {
            Accessibility.reduceMotion = false
        }

        // The red channel in the padding before the label, at mid-height.
        function fillRed(button) {
            return grabImage(button).red(8, button.height / 2)
        }

        // The strongest contrast of a pixel of the label against the fill.
        function labelContrast(button) {
            const image = grabImage(button)
            const fill = [image.red(8, button.height / 2), image.green(8, button.height / 2),
                          image.blue(8, button.height / 2)]
            let best = 1
            for (let x = 16; x < button.width - 16; ++x) {
                for (let y = 4; y < button.height - 4; ++y) {
                    best = Math.max(best, testContrast.ratio(image.red(x, y), image.green(x, y), image.blue(x, y),
                                                             fill[0], fill[1], fill[2]))
                }
            }
            return best
        }

        function test_disabledFadesTheFillAndKeepsTheLabelLegible_data() {
            // Over white: ink (black at 0.85) fills a prominent button, the
            // panel (white level 0.965) a quiet one; over black, ink is
            // white at 0.85 and the panel white level 0.085.
            return [
                { tag: "prominent, light", prominent: true, dark: false, enabledRed: 38, disabledRed: 173 },
                { tag: "quiet, light", prominent: false, dark: false, enabledRed: 246, disabledRed: 252 },
                { tag: "prominent, dark", prominent: true, dark: true, enabledRed: 217, disabledRed: 82 },
                { tag: "quiet, dark", prominent: false, dark: true, enabledRed: 22, disabledRed: 8 },
            ]
        }

        // A disabled button fades its fill and outline to 0.38, and its label
        // still reads at the usual bar for text, 4.5:1 ("Open Pairing QR"
        // before a host runs).
        function test_disabledFadesTheFillAndKeepsTheLabelLegible(data) {
            VemoTheme.dark = data.dark
            const button = createTemporaryObject(buttonComponent, root,
                                                 { prominent: data.prominent, text: "Open Pairing QR" })
            waitForRendering(button)
            fuzzyCompare(fillRed(button), data.enabledRed, 1)
            button.enabled = false
            waitForRendering(button)
            fuzzyCompare(fillRed(button), data.disabledRed, 2)
            const contrast = labelContrast(button)
            verify(contrast >= 4.5, "label at " + contrast.toFixed(2) + ":1")
        }

        function test_pressDimsAndScalesUnlessMotionIsReduced_data() {
            return [
                { tag: "motion", reduceMotion: false, scale: 0.985 },
                { tag: "reduce motion", reduceMotion: true, scale: 1 },
            ]
        }

        function test_pressDimsAndScalesUnlessMotionIsReduced(data) {
            // The user's wish reaches every button without being passed in.
            Accessibility.reduceMotion = data.reduceMotion
            const button = createTemporaryObject(buttonComponent, root, { prominent: true })
            const scales = []
            button.scaleChanged.connect(() => scales.push(button.scale))
            mousePress(button)
            tryCompare(button, "opacity", 0.72)
            tryCompare(button, "scale", data.scale)
            if (data.reduceMotion)
                compare(scales.length, 0, "the scale never moves")
            else
                verify(scales.length > 1, "the press eases in over several frames")
            mouseRelease(button)
            tryCompare(button, "opacity", 1)
            tryCompare(button, "scale", 1)
        }

        // On a prominent button the fill is the ring's own colour; keyboard
        // focus draws a canvas ring just inside the fill, so it shows.
        function test_focusShowsOnAFilledButton_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }

        function test_focusShowsOnAFilledButton(data) {
            VemoTheme.dark = data.dark
            const button = createTemporaryObject(buttonComponent, root, { prominent: true })
            const canvas = Math.round(VemoTheme.canvas.r * 255)
            const edge = () => grabImage(button).red(3, button.height / 2)
            const unfocused = edge()
            verify(Math.abs(unfocused - canvas) > 150, "the fill at the edge: " + unfocused)
            button.forceActiveFocus(Qt.TabFocusReason)
            waitForRendering(button)
            fuzzyCompare(edge(), canvas, 40)
            // Only keyboard focus draws it.
            button.focus = false
            mouseClick(button)
            compare(edge(), unfocused)
        }

        function test_heightPaddingAndTrailingSymbol() {
            const normal = createTemporaryObject(buttonComponent, root)
            const compact = createTemporaryObject(buttonComponent, root, { compact: true })
            compare(normal.implicitHeight, 52)
            compare(compact.implicitHeight, 44)
            compare(normal.implicitWidth - compact.implicitWidth, 8, "22 against 18 on each side")

            const wide = createTemporaryObject(buttonComponent, root,
                                               { prominent: true, trailingSymbol: "arrow.right", width: 300 })
            waitForRendering(wide)
            const image = grabImage(wide)
            // The arrow is drawn in the canvas colour on the ink fill, in the
            // last 18 + 14 points before the trailing end.
            let light = 0
            for (let x = 300 - 18 - 16; x < 300 - 18; ++x)
                for (let y = 10; y < 42; ++y)
                    if (image.red(x, y) > 128)
                        ++light
            verify(light > 4, "the trailing symbol sits at the trailing edge")
        }

        function test_keyCapSinksWhilePressedAndMarksSelection_data() {
            return [
                { tag: "plain", selected: false, reduceMotion: false, offset: 1 },
                { tag: "selected", selected: true, reduceMotion: false, offset: 1 },
                { tag: "reduce motion", selected: false, reduceMotion: true, offset: 0 },
            ]
        }

        function test_keyCapSinksWhilePressedAndMarksSelection(data) {
            const key = createTemporaryObject(keyComponent, root,
                                              { selected: data.selected, reduceMotion: data.reduceMotion })
            waitForRendering(key)
            let image = grabImage(key)
            // The dot: 3 across, its foot 5 above the bottom edge.
            const dotRed = image.red(24, 44 - 5 - 2)
            const fillRed = image.red(24, 44 - 12)
            if (data.selected)
                verify(dotRed < fillRed - 60, "a selected key shows its dot")
            else
                compare(dotRed, fillRed)

            mousePress(key)
            tryCompare(key, "opacity", 0.8)
            const cap = key.background.children[1]
            tryCompare(cap.transform[0], "y", data.offset)
            mouseRelease(key)
            tryCompare(cap.transform[0], "y", 0)
        }
    }
}
