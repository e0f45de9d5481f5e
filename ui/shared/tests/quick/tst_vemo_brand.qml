import QtQuick
import QtTest
import Halvorine.Shared

// TestCase itself is invisible: the items under test live beside it.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: markOnCanvas
        Rectangle {
            property alias mark: mark
            width: 300
            height: 200
            color: VemoTheme.canvas
            VemoMark { id: mark; anchors.fill: parent; size: 200 }
        }
    }
    Component {
        id: symbolOnCanvas
        Rectangle {
            property alias symbol: symbol
            width: 200
            height: 100
            color: VemoTheme.canvas
            VemoSymbol { id: symbol; anchors.fill: parent }
        }
    }
    Component {
        id: wordmarkComponent
        VemoWordmark {}
    }
    Component {
        id: macIconOnCanvas
        Rectangle {
            property alias icon: icon
            width: 28
            height: 28
            color: VemoTheme.canvas
            VemoMacIcon { id: icon; size: 28 }
        }
    }
    Component {
        id: illustrationOnCanvas
        Rectangle {
            property alias illustration: illustration
            width: 280
            height: 245
            color: VemoTheme.canvas
            VemoIllustration { id: illustration }
        }
    }

    TestCase {
        name: "VemoBrand"
        when: windowShown

        function cleanup() {
            VemoTheme.dark = false
        }

        function grabbed(item) {
            waitForRendering(item)
            return grabImage(item)
        }

        // Whether the pixel differs from the canvas of the current scheme.
        function drawn(image, x, y) {
            return String(image.pixel(x, y)) !== String(VemoTheme.canvas)
        }

        // The box of the pixels that differ from the canvas.
        function drawnBox(image) {
            let left = image.width, top = image.height, right = -1, bottom = -1
            for (let y = 0; y < image.height; ++y) {
                for (let x = 0; x < image.width; ++x) {
                    if (drawn(image, x, y)) {
                        left = Math.min(left, x)
                        right = Math.max(right, x)
                        top = Math.min(top, y)
                        bottom = Math.max(bottom, y)
                    }
                }
            }
            return { left: left, top: top, right: right, bottom: bottom }
        }

        function test_markFillsPanelAndBaseInInkAndLeavesTheGapBetween_data() {
            return [{ tag: "light", dark: false, ink: 38 }, { tag: "dark", dark: true, ink: 217 }]
        }
        function test_markFillsPanelAndBaseInInkAndLeavesTheGapBetween(data) {
            VemoTheme.dark = data.dark
            const canvas = createTemporaryObject(markOnCanvas, root)
            compare(canvas.mark.implicitWidth, 200)
            compare(canvas.mark.implicitHeight, 200)
            const image = grabbed(canvas)
            // The 200 frame sits in the middle of the 300 wide item: add 50.
            for (const p of [[90, 79], [149, 142], [104, 156]]) {
                fuzzyCompare(image.red(p[0] + 50, p[1]), data.ink, 1, "ink at " + p)
                compare(image.red(p[0] + 50, p[1]), image.blue(p[0] + 50, p[1]))
            }
            verify(!drawn(image, 149 + 50, 120), "the gap between panel and base")
            for (let y = 0; y < 200; y += 2) {
                for (let x = 0; x < 50; ++x) {
                    verify(!drawn(image, x, y) && !drawn(image, 299 - x, y), "outside the frame " + x + "," + y)
                }
            }
        }

        function test_markFollowsTheScheme() {
            const canvas = createTemporaryObject(markOnCanvas, root)
            fuzzyCompare(grabbed(canvas).red(140, 79), 38, 1)
            VemoTheme.dark = true
            fuzzyCompare(grabbed(canvas).red(140, 79), 217, 1)
        }

        function test_symbolFitsItsWholeRectangleInItsColour() {
            const canvas = createTemporaryObject(symbolOnCanvas, root)
            const symbol = canvas.symbol
            compare(symbol.fillRule, Qt.WindingFill)
            symbol.color = "#ff0000"
            let image = grabbed(canvas)
            // Limited by the height: 94 of 100 high, centred.
            const box = drawnBox(image)
            compare(box.top, 3)
            compare(box.bottom, 96)
            fuzzyCompare(box.left, 199 - box.right, 1)
            compare(String(image.pixel(100, 50)), "#ff0000")
            // Without a colour of its own it takes the ink, in every scheme.
            symbol.color = undefined
            VemoTheme.dark = true
            compare(symbol.color, VemoTheme.ink)
            image = grabbed(canvas)
            fuzzyCompare(image.red(100, 50), 217, 1)
        }

        function test_wordmarkLaysOutMarkSpaceAndName() {
            const wordmark = createTemporaryObject(wordmarkComponent, root)
            compare(wordmark.mark.width, 35.2)
            compare(wordmark.name.x, 35.2 + 9)
            compare(wordmark.name.font.pixelSize, 22)
            compare(wordmark.name.font.weight, Font.Medium)
            // Fonts keep letter spacing in 64ths of a pixel.
            fuzzyCompare(wordmark.name.font.letterSpacing, -0.66, 1 / 64)
            // Centred anchors land on whole pixels.
            fuzzyCompare(wordmark.mark.y + wordmark.mark.height / 2, wordmark.name.y + wordmark.name.height / 2, 0.5)
            compare(wordmark.name.text, "Halvorine")
            compare(wordmark.Accessible.name, "Halvorine")
            compare(wordmark.Accessible.role, Accessible.StaticText)
            verify(wordmark.name.Accessible.ignored)
            wordmark.size = 15
            compare(wordmark.mark.width, 24)
            compare(wordmark.name.font.pixelSize, 15)
        }

        function test_macIconDrawsTheSymbolAtFourFifthsCentred() {
            const canvas = createTemporaryObject(macIconOnCanvas, root)
            compare(canvas.icon.implicitWidth, 28)
            compare(canvas.icon.implicitHeight, 28)
            compare(canvas.icon.symbol.name, "desktopcomputer")
            compare(canvas.icon.symbol.size, 22.4)
            // Drawn, centred, and within its square.
            const box = drawnBox(grabbed(canvas))
            verify(box.right - box.left + 1 >= 18, JSON.stringify(box))
            verify(box.left >= 0 && box.top >= 0 && box.right <= 27 && box.bottom <= 27, JSON.stringify(box))
            fuzzyCompare(box.left, 27 - box.right, 1)
            fuzzyCompare(box.top, 27 - box.bottom, 1)
        }

        function test_illustrationDrawsInTheGreysOfTheScheme() {
            const canvas = createTemporaryObject(illustrationOnCanvas, root)
            compare(canvas.illustration.implicitWidth, 280)
            compare(canvas.illustration.implicitHeight, 245)
            // The monitor's face below the pointer, and the pointer itself.
            let image = grabbed(canvas)
            compare(String(image.pixel(164, 112)), "#ffffff")
            fuzzyCompare(image.red(175, 94), 145, 1)
            VemoTheme.dark = true
            image = grabbed(canvas)
            compare(String(image.pixel(164, 112)), "#000000")
            fuzzyCompare(image.red(175, 94), 145, 1)
        }
    }
}
