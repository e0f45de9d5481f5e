import QtQuick
import QtTest
import Halvorine.Shared

// TestCase itself is invisible: the items under test live beside it.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: cardComponent
        VemoCard {
            x: 20
            y: 20
            Rectangle { width: 50; height: 30; color: "red" }
        }
    }

    TestCase {
        name: "VemoCard"
        when: windowShown

        function test_padsContentAndFollowsTheScheme() {
            const card = createTemporaryObject(cardComponent, root)
            compare(card.implicitWidth, 94)
            compare(card.implicitHeight, 74)
            VemoTheme.dark = false
            waitForRendering(card)
            let image = grabImage(card)
            compare(String(image.pixel(10, 37)), "#f6f6f6")
            verify(Qt.colorEqual(image.pixel(30, 37), "red"))
            VemoTheme.dark = true
            waitForRendering(card)
            image = grabImage(card)
            verify(image.red(10, 37) < 40)
        }

        function test_numbersFillIntegerPlaceholders() {
            compare(L("%ld phones", [2.0]), "2 phones")
            compare(L("100%"), "100%")
        }
    }
}
