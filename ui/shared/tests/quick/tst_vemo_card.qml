import QtQuick
import QtQuick.Layouts
import QtTest
import Halvorine.Shared

// TestCase itself is invisible: the items under test live beside it.
Item {
    id: root
    width: 300
    height: 200

    Component {
        id: cardComponent
        VemoCard {
            x: 20
            y: 20
            Rectangle { width: 50; height: 30; color: "red" }
        }
    }

    Component {
        id: columnCard
        ColumnLayout {
            width: 240
            VemoCard {
                Layout.fillWidth: true
                ColumnLayout {
                    width: parent.width
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: "A caption long enough to wrap inside the card's width at least once."
                    }
                }
            }
        }
    }

    Component {
        id: canvasCard
        Rectangle {
            width: 140
            height: 100
            color: VemoTheme.canvas
            property alias card: card
            VemoCard {
                id: card
                x: 20
                y: 20
                Item { width: 50; height: 30 }
            }
        }
    }

    TestCase {
        name: "VemoCard"
        when: windowShown

        function test_padsContentAndFollowsTheScheme() {
            const card = createTemporaryObject(cardComponent, root)
            compare(card.implicitWidth, 94)
            compare(card.implicitHeight, 74)
            testSettings.setValue("vemoAppearance", "light")
            waitForRendering(card)
            let image = grabImage(card)
            compare(String(image.pixel(10, 37)), "#f6f6f6")
            verify(Qt.colorEqual(image.pixel(30, 37), "red"))
            testSettings.setValue("vemoAppearance", "dark")
            waitForRendering(card)
            image = grabImage(card)
            verify(image.red(10, 37) < 40)
        }

        function test_rimStraddlesTheEdge() {
            testSettings.setValue("vemoAppearance", "light")
            const canvas = createTemporaryObject(canvasCard, root)
            waitForRendering(canvas)
            const image = grabImage(canvas)
            const y = 20 + canvas.card.height / 2
            // Outside the card: the canvas, then half of the rim over it;
            // inside: half of the rim over the panel, then the panel.
            compare(image.red(18, y), 255)
            verify(image.red(19, y) < 252 && image.red(19, y) > 238, "outer half " + image.red(19, y))
            verify(image.red(20, y) < 244 && image.red(20, y) > 228, "inner half " + image.red(20, y))
            compare(String(image.pixel(21, y)), "#f6f6f6")
        }

        function test_wrappedContentTakesTheCardsWidth() {
            const column = createTemporaryObject(columnCard, root)
            const card = column.children[0]
            waitForRendering(column)
            compare(card.width, 240)
            const text = card.content[0].children[0]
            compare(text.width, 240 - 44)
            verify(text.lineCount > 1)
            compare(card.height, card.content[0].height + 44)
        }
    }
}
