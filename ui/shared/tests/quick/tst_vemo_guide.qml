import QtQuick
import QtTest
import Halvorine.Shared

Item {
    id: root
    width: 700
    height: 600

    Component {
        id: guideComponent
        VemoGuide {
            width: 660
            height: 480
        }
    }

    SignalSpy {
        id: closes
        signalName: "close"
    }

    function find(item, predicate) {
        if (predicate(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], predicate)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "VemoGuide"
        when: windowShown

        function make(properties) {
            const guide = createTemporaryObject(guideComponent, root, properties)
            closes.clear()
            closes.target = guide
            return guide
        }

        function footer(guide) {
            return find(guide, item => item.trailingSymbol === "arrow.right")
        }

        function textItem(guide, text) {
            return find(guide, item => item.text === text && item.visible)
        }

        // The page moves at once: two quick presses, still inside the fade,
        // reach the last page, and the presses after that close the guide
        // once each without moving it.
        function test_quickPressesReachTheLastPageAndThenClose() {
            const guide = make({})
            const button = footer(guide)
            mouseClick(button)
            mouseClick(button)
            compare(guide.page, 2)
            compare(closes.count, 0)
            compare(button.text, L("Get Started"))
            mouseClick(button)
            compare(closes.count, 1)
            mouseClick(button)
            compare(closes.count, 2)
            compare(guide.page, 2)
        }

        // The way back: Back on every page but the first, and the arrow
        // keys both ways; the right arrow stops at the last page and never
        // closes the guide.
        function test_backAndTheArrowKeysMoveBetweenPages() {
            const guide = make({})
            const back = find(guide, item => item.objectName === "backButton")
            verify(back)
            verify(!back.visible)
            mouseClick(footer(guide))
            mouseClick(footer(guide))
            compare(guide.page, 2)
            verify(back.visible)
            compare(back.text, L("Back"))
            mouseClick(back)
            compare(guide.page, 1)
            mouseClick(back)
            compare(guide.page, 0)
            verify(!back.visible)

            // With the focus on the footer button, as after a click, or on
            // nothing in particular.
            footer(guide).forceActiveFocus(Qt.TabFocusReason)
            for (const expected of [1, 2, 2, 2]) {
                keyClick(Qt.Key_Right)
                compare(guide.page, expected)
            }
            compare(closes.count, 0)
            guide.forceActiveFocus()
            for (const expected of [1, 0, 0]) {
                keyClick(Qt.Key_Left)
                compare(guide.page, expected)
            }
        }

        // The last page's pill is one fill from its top to its bottom: no
        // line of canvas through it where the artwork is scaled (660 × 480
        // scales it by 240/245).
        function test_theLastPagesPillIsWhole_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }

        function test_theLastPagesPillIsWhole(data) {
            VemoTheme.dark = data.dark
            const guide = make({ reduceMotion: true })
            guide.page = 2
            const pill = find(guide, item => item.objectName === "startPill")
            verify(pill)
            waitForRendering(guide)
            const image = grabImage(guide)
            const panel = Math.round(VemoTheme.panel.r * 255)
            const topLeft = pill.mapToItem(guide, 0, 0)
            const bottomRight = pill.mapToItem(guide, pill.width, pill.height)
            // Inside the capsule, between its round end and the check mark.
            const x = Math.round(topLeft.x + (bottomRight.x - topLeft.x) * 0.09)
            for (let y = Math.ceil(topLeft.y + 8); y < bottomRight.y - 8; ++y)
                verify(Math.abs(image.red(x, y) - panel) <= 2, "row " + y + " reads " + image.red(x, y))
            VemoTheme.dark = false
        }

        function test_counterAndIndicatorFollowThePage() {
            const guide = make({})
            verify(textItem(guide, "1/3") !== null)
            compare(footer(guide).text, L("Next"))
            mouseClick(footer(guide))
            verify(textItem(guide, "2/3") !== null)
            const indicator = find(guide, item => item.Accessible.role === Accessible.Indicator)
            compare(indicator.Accessible.name, L("Guide: %ld of 3", [2]))
            verify(textItem(guide, L("Pair Once with a QR Code")) !== null)
        }

        function test_closeInTheHeaderClosesOnAnyPage() {
            const guide = make({})
            mouseClick(textItem(guide, L("Close")))
            compare(closes.count, 1)
            compare(guide.page, 0)
        }

        function test_onlyThePicturesAnimate() {
            const moving = make({})
            mouseClick(footer(moving))
            const title = textItem(moving, L("Pair Once with a QR Code"))
            verify(title !== null, "the new page's text is there at once")
            const content = title.parent.parent
            verify(content.opacity < 1, "and fades in")
            tryCompare(content, "opacity", 1)

            const still = make({ reduceMotion: true })
            mouseClick(footer(still))
            compare(textItem(still, L("Pair Once with a QR Code")).parent.parent.opacity, 1)
        }

        function test_sideBySideOnlyWhenWiderThan580() {
            const wide = make({ width: 660, height: 480 })
            let title = textItem(wide, L("Install and Prepare This Computer"))
            let artwork = title.parent.parent.children[1]
            verify(artwork.x > title.parent.x + title.parent.width - 1)
            compare(artwork.height, 240)

            const narrow = make({ width: 580, height: 480 })
            title = textItem(narrow, L("Install and Prepare This Computer"))
            artwork = title.parent.parent.children[1]
            verify(artwork.y >= title.parent.y + title.parent.height + 34)
            compare(artwork.height, 240)

            const low = make({ width: 700, height: 300 })
            title = textItem(low, L("Install and Prepare This Computer"))
            compare(title.parent.parent.children[1].height, 116)
        }
    }
}
